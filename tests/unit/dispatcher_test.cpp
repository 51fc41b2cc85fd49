// Calls the bridge rejects, and `links`, through the built corvane-dispatch.
#include <gtest/gtest.h>

#include "dispatch_run.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;

// Each fake tool leaves a marker file when it starts, so a missing marker shows that the arguments
// were refused before any of them ran. The cases cover a missing key and one of the wrong type.
TEST(DispatchBridge, UndecodableArgumentsRejectTheCallBeforeAnyProcessStarts) {
  struct Case {
    const char* args;
    const char* key;
  } cases[] = {
      {R"({"path":"/tmp/p","name":"Demo"})", "force"},
      {R"({"path":"/tmp/p","name":"Demo","force":"yes"})", "force"},
      {R"({"name":"Demo","force":true})", "path"},
      {R"({"path":7,"name":"Demo","force":true})", "path"},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    auto marker = machine.root() / "started";
    const std::string leave_marker = "echo \"$0\" >> '" + marker.string() + "'; exit 0";
    for (const char* tool : {"cvn", "which", "python3.12", "python3"})
      machine.tool(tool, leave_marker);
    testing::write_script(machine.root() / "usr/bin/git", leave_marker);
    auto run = testing::run_dispatch("init_project", c.args, machine.dispatch_env());
    EXPECT_EQ(run.exit_code, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    std::string error = run.last_error_line();
    // The error must name both the offending key and the command, each in backticks.
    EXPECT_NE(error.find(std::string("`") + c.key + "`"), std::string::npos) << error;
    EXPECT_NE(error.find("`init_project`"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(marker)) << testing::read_file(marker);
  }
}

// Differences in case, a trailing space or dashes for underscores each make a name unknown;
// nothing is trimmed or folded.
TEST(DispatchBridge, CommandNamesMatchExactly) {
  for (const char* name : {"Links", "LINKS", "links ", "check-prerequisites", ""}) {
    auto run = testing::run_dispatch(name);
    EXPECT_EQ(run.exit_code, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_NE(run.last_error_line().find(name), std::string::npos) << run.err;
  }
}

TEST(DispatchBridge, LinksAnswersTheThreeBuildAddresses) {
  // Overrides the two base addresses from which the three answers are derived.
  const std::vector<std::string> env = {
      R"(CORVANE_DISPATCH_SETTINGS={"docs_site":"https://docs.example","cli_repo":"https://git.example/corvane/corvane-cli"})"};
  // Compared as raw text, so key order, the lack of spaces and the single closing newline are all
  // part of the contract.
  const std::string expected =
      R"({"docs":"https://docs.example/docs/",)"
      R"("walkthrough":"https://git.example/corvane/corvane-cli/blob/main/docs/walkthrough.md",)"
      R"("cliRepo":"https://git.example/corvane/corvane-cli"})"
      "\n";
  // Each round starts a new process, and both must give the same bytes.
  for (int call = 0; call < 2; ++call) {
    auto run = testing::run_dispatch("links", "{}", env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

}  // namespace
}  // namespace corvane
