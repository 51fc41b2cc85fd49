#include "installer/work_dir.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/thread_keeper.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// A work folder with a few thousand files, as a large archive leaves it.
fs::path filled_work_dir(const fs::path& parent) {
  const fs::path dir = parent / "corvane-cli-install";
  for (int i = 0; i < 2000; ++i)
    testing::write_file(dir / "src" / std::to_string(i % 20) / std::to_string(i), "x");
  return dir;
}

TEST(DiscardWorkDir, WithAKeeperMovesTheFolderAsideAndRemovesItThere) {
  testing::TempDir tmp;
  const fs::path dir = filled_work_dir(tmp.path());
  ThreadKeeper background;
  discard_work_dir(dir, &background);
  // Gone from its place at once, so the next install can make it afresh; the rest is the
  // keeper's.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(background.kept(), 1u);
  background.join_all();
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

TEST(DiscardWorkDir, WithoutAKeeperRemovesTheFolderBeforeItReturns) {
  testing::TempDir tmp;
  const fs::path dir = filled_work_dir(tmp.path());
  discard_work_dir(dir, nullptr);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

TEST(DiscardWorkDir, AFolderThatIsNotThereLeavesNothingBehind) {
  testing::TempDir tmp;
  ThreadKeeper background;
  discard_work_dir(tmp.path() / "corvane-cli-install", &background);
  discard_work_dir({}, &background);
  background.join_all();
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
