// Removing the CLI takes away exactly what the wizard put there.
#include "installer/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "installer/cli_path.h"
#include "installer/platform_texts.h"
#include "support/environ.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    found.insert(entry.path().lexically_relative(dir).string());
  return found;
}

TEST(Uninstall, RemovesWhatTheInstallMadeAndNothingElse) {
  testing::FakeMachine machine;
  testing::write_file(machine.home() / ".bashrc", "alias ll='ls -l'\n");
  const auto before = listing(machine.home());

  // What the installs made: pipx's venv (pipx removes it), the private venv, its link, and the
  // PATH block, in a file of the user's and in one the fix made.
  const fs::path pipx_venv = machine.home() / ".local/pipx/venvs/corvane-cli";
  fs::create_directories(pipx_venv / "bin");
  machine.tool("pipx",
               "[ \"$1 $2\" = 'uninstall corvane-cli' ] && rm -rf '" + pipx_venv.string() + "'");
  const fs::path venv = *private_venv_dir(EnvBlock::current());
  fs::create_directories(venv / "bin");
  testing::write_file(venv / "bin/cvn", "#!/bin/sh\n");
  fs::create_symlink(venv / "bin/cvn", machine.user_bin() / "cvn");
  const std::string block = path_block("bash", "$HOME/.local/bin");
  testing::write_file(machine.home() / ".bashrc", "alias ll='ls -l'\n" + block);
  testing::write_file(machine.home() / ".profile", block);

  EXPECT_EQ(uninstall_plan(machine.config()).size(), 5u);
  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_TRUE(result.result.ok) << result.result.stderr_text;
  EXPECT_EQ(result.removed,
            (std::vector<std::string>{
                "pipx's corvane-cli", "the link " + (machine.user_bin() / "cvn").string(),
                "the private virtual environment " + venv.string(),
                "the PATH block in " + (machine.home() / ".bashrc").string(),
                "the PATH block in " + (machine.home() / ".profile").string()}));
  EXPECT_EQ(testing::read_file(machine.home() / ".bashrc"), "alias ll='ls -l'\n");
  fs::remove(machine.user_bin() / "pipx");  // the test's own fake
  // Empty parent folders (pipx's home, the data folder) may stay: they hold nothing of ours.
  auto after = listing(machine.home());
  std::erase_if(after, [&](const std::string& path) {
    const fs::path full = machine.home() / path;
    if (before.count(path) || !fs::is_directory(full))
      return false;
    for (const auto& entry : fs::recursive_directory_iterator(full)) {
      if (!entry.is_directory())
        return false;
    }
    return true;
  });
  EXPECT_EQ(after, before);
}

TEST(Uninstall, ACvnThatIsNotOursIsLeftAlone) {
  testing::FakeMachine machine;
  const fs::path cvn = machine.tool("cvn", "echo 'cvn 0.5.0'");
  testing::write_file(machine.home() / ".bashrc", "# Added by Corvane Setup\nno end marker\n");
  EXPECT_TRUE(uninstall_plan(machine.config()).empty());
  const UninstallResult result = uninstall_cli(machine.config());
  EXPECT_FALSE(result.result.ok);
  EXPECT_EQ(result.result.stderr_text,
            "Nothing to remove: this cvn was not installed by Corvane Setup.");
  EXPECT_TRUE(result.removed.empty());
  EXPECT_EQ(testing::read_file(cvn), "#!/bin/sh\necho 'cvn 0.5.0'\n");
  EXPECT_EQ(testing::read_file(machine.home() / ".bashrc"),
            "# Added by Corvane Setup\nno end marker\n");
}

}  // namespace
}  // namespace corvane
