// The macOS developer-tool stubs, run on any system against a fake xcode-select: while it fails,
// the git probe and the Python lookup must not start /usr/bin/git or /usr/bin/python3 (they would
// open the "install developer tools" dialog).
#include "environment/developer_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "environment/python.h"
#include "environment/tool_env.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

// The parameter says whether the fake xcode-select reports installed tools, so each test below
// runs once for either answer.
class DeveloperToolStubsTest : public ::testing::TestWithParam<bool> {
 protected:
  DeveloperToolStubsTest() {
    MachineLayout mac;
    mac.developer_tool_stubs = macos_developer_tool_stubs();
    layout_ = machine_.layout();
    // The macOS stub list is moved under the fake root, and that list alone is taken over; the
    // rest of the layout stays the fake machine's own.
    layout_.developer_tool_stubs = mac.rooted_at(machine_.root().string()).developer_tool_stubs;
    const fs::path usr_bin = machine_.root() / "usr/bin";
    fs::create_directories(usr_bin);
    // Each run leaves one "asked" line in the home folder, which lets the tests count the probes.
    // It then exits with 0 or 2 depending on the parameter.
    machine_.tool("xcode-select",
                  std::string("echo asked >> \"$HOME/probe-calls\"; ") +
                      (tools_installed() ? "echo /Library/Developer; exit 0"
                                         : "echo 'no developer tools' >&2; exit 2"),
                  usr_bin);
    const fs::path exec_dir = machine_.home() / "git-core";
    fs::create_directories(exec_dir);
    std::ofstream(exec_dir / "git-remote-https") << "";
    // Both fake stubs write their own path to this file as soon as they start, which stands in for
    // the dialog opening.
    const std::string opens_dialog = "echo \"$0\" >> \"$HOME/dialogs\"; ";
    machine_.tool("git", opens_dialog + "echo '" + exec_dir.string() + "'", usr_bin);
    machine_.tool("python3",
                  opens_dialog + "[ \"$1\" = --version ] && echo 'Python 3.12.1'; exit 0", usr_bin);
  }

  bool tools_installed() const { return GetParam(); }
  // A file that was not written reads as "", so "no stub was started" can be checked by comparing
  // with the empty string.
  std::string read(const char* name) const {
    std::ifstream in(machine_.home() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string stub(const char* name) const { return (machine_.root() / "usr/bin" / name).string(); }

  FakeMachine machine_;
  MachineLayout layout_;
};

TEST_P(DeveloperToolStubsTest, StubsRunOnlyWhenTheToolsAreInstalled) {
  const std::optional<std::string> exec_path = find_git_exec_path(layout_);
  const PythonInfo python = find_python(ToolEnv(layout_));
  if (tools_installed()) {
    EXPECT_EQ(exec_path, (machine_.home() / "git-core").string());
    EXPECT_TRUE(python.ok);
    EXPECT_EQ(python.path, stub("python3"));
    // Shows that the log does get written when the stubs run; without this, the empty log expected
    // in the other branch would prove little.
    EXPECT_NE(read("dialogs"), "");
  } else {
    EXPECT_EQ(exec_path, std::nullopt);
    EXPECT_FALSE(python.ok);
    EXPECT_EQ(read("dialogs"), "") << "a stub was started";
  }
  EXPECT_NE(read("probe-calls"), "");
}

TEST_P(DeveloperToolStubsTest, OneCommandCallAsksTheProbeOnce) {
  HostConfig config = machine_.config();
  config.layout = layout_;
  // The git lookup and the Python lookup share this one config, and together they may add a single
  // "asked" line to the log.
  const HostConfig call = config.for_one_call();
  find_git_exec_path(call.layout);
  // Spawns several children, each with the git probe in its setup.
  find_python(ToolEnv(call.layout));
  EXPECT_EQ(read("probe-calls"), "asked\n");
  // The next call asks again: the tools may have been installed meanwhile.
  find_git_exec_path(config.for_one_call().layout);
  EXPECT_EQ(read("probe-calls"), "asked\nasked\n");
}

TEST_P(DeveloperToolStubsTest, OtherProgramsNeverAskTheProbe) {
  // The first two paths are not in this layout's stub list, since the list holds paths under the
  // fake root. They must be answered without the probe; the one line counted at the end comes from
  // the third question.
  EXPECT_FALSE(is_inactive_developer_tool_stub("/opt/homebrew/bin/git", layout_));
  EXPECT_FALSE(is_inactive_developer_tool_stub("/usr/bin/git", layout_));  // not this machine's
  EXPECT_EQ(is_inactive_developer_tool_stub(stub("git"), layout_), !tools_installed());
  EXPECT_EQ(read("probe-calls"), "asked\n");
}

INSTANTIATE_TEST_SUITE_P(ToolsInstalledOrNot, DeveloperToolStubsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tested) {
                           return std::string(tested.param ? "ToolsInstalled" : "ToolsMissing");
                         });

}  // namespace
}  // namespace corvane
