// The host's own files in a project are replaced whole or not at all: on a full disk the CLI's
// outline and the earlier requirements survive, and the answer names the folder and the error.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "commands/gather_files.h"
#include "commands/project_commands.h"
#include "fake_cli.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::CallLog;
using testing::FakeMachine;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileAtomically, ReplacesTheWholeFileKeepingItsModeAndNothingElse) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "outline.json";
  EXPECT_EQ(replace_file_atomically(file, "first\n"), std::nullopt);
  EXPECT_EQ(testing::read_file(file), "first\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));

  fs::permissions(file, fs::perms(0600));
  EXPECT_EQ(replace_file_atomically(file, "second, longer than the first\n"), std::nullopt);
  EXPECT_EQ(testing::read_file(file), "second, longer than the first\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"outline.json"});

  EXPECT_EQ(replace_file_atomically(dir.path() / "missing" / "x", "y"), ENOENT);
}

// A tmpfs of a few pages mounted for the test, unmounted again however it ends.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (error_.empty())
      umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  std::string error_;
};

constexpr const char* kFillDisk = "cat /dev/zero > \"$root/filler\" 2>/dev/null; true\n";

TEST(FullDisk, KeepsTheCliOutlineAndTheEarlierRequirements) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs to fill needs root; run the tests as root to cover it";
  FakeMachine machine;
  const fs::path project = machine.root() / "disk";
  SmallDisk disk(project);
  if (!disk.error().empty())
    GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << ")";
  const std::string gather = (project / ".cvn/gather").string();
  CallLog log(machine.root() / "calls");
  // The stub's placeholder name makes the host rewrite the outline, on a disk the CLI filled.
  const std::string outline = R"({"product_name": "Product", "vision": "A TeamHub."})";
  machine.tool("cvn", log.preamble() + "mkdir -p \"$root/.cvn/gather\"\nprintf '%s' '" + outline +
                          "' > \"$outline\"\n" + kFillDisk);

  ExtractResult extracted =
      gather_extract(machine.config(), project.string(), "Build a TeamHub.", true);
  EXPECT_FALSE(extracted.result.ok);
  EXPECT_EQ(extracted.result.hint,
            "Could not save the cleaned outline in " + gather + ": No space left on device");
  EXPECT_EQ(extracted.outline, std::nullopt);
  EXPECT_EQ(extracted.to_json()["outlinePath"], nullptr);
  EXPECT_EQ(testing::read_file(outline_file(project.string())), outline);
  EXPECT_EQ(names_in(gather), (std::vector<std::string>{"outline.json", "source-requirements.txt"}))
      << "no temporary file is left behind";
  EXPECT_EQ(gather_saved_outline(project.string()), Json::parse(outline));

  // The disk is still full: the next extraction cannot save its requirements, and the earlier
  // ones stay whole for a later run to read.
  const size_t runs = log.calls().size();
  ExtractResult second =
      gather_extract(machine.config(), project.string(), "A much longer text this time.", false);
  EXPECT_FALSE(second.result.ok);
  EXPECT_EQ(second.result.stderr_text, "No space left on device (os error 28)");
  EXPECT_EQ(second.result.hint,
            "Could not save the requirements in " + gather + ": No space left on device");
  EXPECT_EQ(testing::read_file(requirements_file(project.string())), "Build a TeamHub.\n");
  EXPECT_EQ(log.calls().size(), runs) << "the CLI does not run without its input";
  EXPECT_EQ(names_in(gather),
            (std::vector<std::string>{"outline.json", "source-requirements.txt"}));
}

}  // namespace
}  // namespace corvane
