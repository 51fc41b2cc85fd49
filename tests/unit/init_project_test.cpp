/*
 * Checks init_project on fake machines: what it refuses before it starts the CLI, which arguments
 * the CLI gets, and which hint comes back. A test puts a shell script in place of cvn, or makes a
 * checkout and names it in CVN_CLI_SRC, and then calls init_project with that machine's config.
 * The script's output and exit status shape the result. Where the arguments matter, the script
 * starts with the CallLog preamble, which records each call.
 */
#include <gtest/gtest.h>

#include "commands/project_commands.h"
#include "fake_cli.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::CallLog;
using testing::FakeMachine;
namespace fs = std::filesystem;

struct ValidationCase {
  const char* path;
  const char* name;
  const char* message;
};

TEST(InitProject, ValidatesPathFirstThenNameWithoutRunningTheCli) {
  const ValidationCase cases[] = {
      {"   ", "Acme", "Choose a project folder."},    {"", "", "Choose a project folder."},
      {"\t\u3000", "  ", "Choose a project folder."}, {"/tmp/p", "", "Enter a product name."},
      {"/tmp/p", " \n ", "Enter a product name."},
  };
  FakeMachine machine;
  CallLog log(machine.root() / "calls");
  // A working CLI is in place, so an empty log shows that the check stopped the call and not a
  // missing program.
  machine.tool("cvn", log.preamble());
  for (const auto& c : cases) {
    CommandResult r = init_project(machine.config(), c.path, c.name, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_text, c.message);
    EXPECT_EQ(r.hint, std::nullopt);
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST(InitProject, PassesTrimmedPathAndNameAsSingleArguments) {
  FakeMachine machine;
  CallLog log(machine.root() / "calls");
  // The blanks around the output show that stdout is trimmed as well.
  machine.tool("cvn", log.preamble() + "echo '  Initialised.  '");

  CommandResult plain = init_project(machine.config(), " /tmp/my project ", " Acme Tool ", false);
  CommandResult forced = init_project(machine.config(), "/tmp/my project\n", "Acme Tool", true);

  auto calls = log.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The inner space stays and the path is still one argument; only the outer blanks go.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"init", "/tmp/my project", "--name", "Acme Tool"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"init", "/tmp/my project", "--name",
                                                     "Acme Tool", "--force"}));
  EXPECT_EQ(calls[0].input, "");
  for (const auto& r : {plain, forced}) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.stdout_text, "Initialised.");
    EXPECT_EQ(r.hint,
              "Next: gather Quorvex-shaped specs from natural language, or skip to the terminal in "
              "`/tmp/my project`.");
  }
}

// This machine has a checkout but no cvn of its own, so a failure brings the advice to install
// one.
TEST(InitProject, FailingCheckoutCliWithoutInstalledCliAdvisesInstalling) {
  FakeMachine machine;
  testing::make_checkout(machine.root() / "checkout", "echo 'project exists' >&2; exit 1");
  machine.env().set("CVN_CLI_SRC", (machine.root() / "checkout").string());

  CommandResult r = init_project(machine.config(), "/tmp/p", "Acme", false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stderr_text, "project exists");
  EXPECT_EQ(r.hint, "Install or upgrade the CLI, then retry.");
}

// The same failure from an installed cvn brings no hint, since advice to install would not help.
TEST(InitProject, FailingInstalledCliKeepsNoHint) {
  FakeMachine machine;
  machine.tool("cvn", "echo 'project exists' >&2; exit 1");
  CommandResult r = init_project(machine.config(), "/tmp/p", "Acme", false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.hint, std::nullopt);
}

// The first failure here would also fit the advice to install or upgrade, so it shows that a hint
// already set by the runner is not replaced.
TEST(InitProject, KeepsTheRunnersOwnHint) {
  FakeMachine machine;
  testing::make_checkout(machine.root() / "checkout", "echo 'No module named cvn_cli' >&2; exit 1");
  machine.env().set("CVN_CLI_SRC", (machine.root() / "checkout").string());
  CommandResult r = init_project(machine.config(), "/tmp/p", "Acme", false);
  EXPECT_EQ(r.hint, "The selected Python does not have `cvn`. Install the CLI, then retry.");

  // A second machine with neither a checkout nor a cvn, so there is nothing to run.
  FakeMachine bare;
  EXPECT_EQ(init_project(bare.config(), "/tmp/p", "Acme", false).hint,
            "Use the Install CLI step, then retry.");
}

}  // namespace
}  // namespace corvane
