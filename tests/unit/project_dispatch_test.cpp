// The project commands end to end: the headless dispatcher running the stand-in CLI from a
// source checkout with the machine's real Python.
#include <gtest/gtest.h>

#include "core/records.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

// The tests below expect "TeamHub" from the first line as the product name, and the other two
// lines as requirement titles without their full stops.
const char* const kRequirements =
    "Build a local TeamHub for operators.\n"
    "Capture survey results for the team.\n"
    "Export reports to CSV.\n";

// Each test gets its own machine directory with a copied checkout, a project path and a call log.
// The tests go through dispatch, which runs the real dispatcher binary, and then look at both the
// JSON answer and the files left on disk.
class ProjectThroughDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path python = "/usr/bin/python3";
    // A failed ASSERT in SetUp keeps the test body from running, so a machine without this Python
    // gives one clear message.
    ASSERT_TRUE(fs::exists(python)) << "these tests run the stand-in CLI with " << python;
    // A copy, so that Python's byte-code caches never land in the source tree.
    fs::create_directories(checkout());
    fs::copy(fs::path(CORVANE_FIXTURES_DIR) / "cvn_cli/src", checkout() / "src",
             fs::copy_options::recursive);
    fs::create_directories(checkout() / ".venv/bin");
    // The link gives the checkout a virtual environment layout without building one; the
    // interpreter behind it is the system's.
    fs::create_symlink(python, checkout() / ".venv/bin/python");
  }

  fs::path checkout() const { return machine.root() / "corvane-cli"; }
  // The space in the name is deliberate input: a path that was split into words on its way to the
  // CLI would make the tests fail.
  fs::path project() const { return machine.root() / "work" / "Acme project"; }
  fs::path calls() const { return machine.root() / "calls.jsonl"; }

  // Passes the command name and its arguments as JSON and parses standard output as the answer.
  // The dispatcher must exit with success even when the answer says "ok": false, so a refused
  // command is told apart from a broken dispatcher.
  Json dispatch(const std::string& name, const Json& args, bool older_cli = false) {
    Command command{CORVANE_DISPATCH_BIN, {name, args.dump()}};
    for (const std::string& entry : machine.dispatch_env()) {
      // Entries have the form NAME=value. Splitting at the first equals sign keeps any further
      // ones in the value.
      size_t eq = entry.find('=');
      command.env.set(entry.substr(0, eq), entry.substr(eq + 1));
    }
    command.env.set("CVN_CLI_SRC", checkout().string());
    command.env.set("CVN_FIXTURE_LOG", calls().string());
    if (older_cli)
      command.env.set("CVN_FIXTURE_OLD", "1");
    RunOutcome run = corvane::run(command);
    EXPECT_EQ(run.state, RunOutcome::State::Exited);
    EXPECT_TRUE(run.status.success()) << run.err;
    return Json::parse(run.out);
  }

  Json gather_args(bool stub) const {
    return {{"path", project().string()}, {"requirements", kRequirements}, {"stub", stub}};
  }

  // Returns the argument list of each CLI run in the order logged. The log holds one JSON object
  // per line, and the scan relies on each line ending in a line feed.
  std::vector<Json> logged_calls() const {
    std::vector<Json> lines;
    std::string text = testing::read_file(calls());
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(Json::parse(text.substr(start, end - start))["argv"]);
      start = end + 1;
    }
    return lines;
  }

  FakeMachine machine;
};

TEST_F(ProjectThroughDispatch, InitGatherAndApplyBuildTheProject) {
  const std::string p = project().string();
  // Path and name are sent with spaces around them; the hint and the README heading checked below
  // must show them trimmed.
  Json init = dispatch("init_project",
                       {{"path", " " + p + " "}, {"name", " Acme Tool "}, {"force", false}});
  EXPECT_EQ(init["ok"], true) << init;
  EXPECT_EQ(
      init["hint"],
      "Next: gather Quorvex-shaped specs from natural language, or skip to the terminal in `" + p +
          "`.");
  EXPECT_NE(testing::read_file(project() / "README.md").find("# Acme Tool"), std::string::npos);

  // The same project again: refused without force because it exists, accepted with force.
  Json again = dispatch("init_project", {{"path", p}, {"name", "Acme Tool"}, {"force", false}});
  EXPECT_EQ(again["ok"], false);
  EXPECT_NE(again["stderr"].get<std::string>().find("already exists"), std::string::npos);
  EXPECT_EQ(again["hint"], "Install or upgrade the CLI, then retry.");
  EXPECT_EQ(dispatch("init_project", {{"path", p}, {"name", "Acme Tool"}, {"force", true}})["ok"],
            true);

  Json extract = dispatch("gather_extract", gather_args(true));
  ASSERT_EQ(extract["ok"], true) << extract;
  const fs::path outline_file = project() / ".cvn/gather/outline.json";
  EXPECT_EQ(extract["outlinePath"], outline_file.string());
  EXPECT_EQ(extract["stdout"], "Outline saved at " + outline_file.string());
  const Json& outline = extract["outline"];
  EXPECT_EQ(outline["product_name"], "TeamHub");
  EXPECT_EQ(outline["tagline"], "TeamHub — drafted from natural-language requirements");
  EXPECT_EQ(outline["requirements"][0]["title"], "Capture survey results for the team");
  EXPECT_EQ(outline["requirements"][1]["title"], "Export reports to CSV");
  EXPECT_EQ(outline["domains"][0]["name"], "Core");
  // The file must match the answer byte for byte, with an indent of two and a final line feed, so
  // what the user sees is what a later step reads from disk.
  EXPECT_EQ(testing::read_file(outline_file), outline.dump(2) + "\n");
  EXPECT_EQ(testing::read_file(project() / ".cvn/gather/source-requirements.txt"),
            "Build a local TeamHub for operators.\nCapture survey results for the team.\n"
            "Export reports to CSV.\n");
  // Runs as a separate process, so the outline can only come from what the extraction saved.
  EXPECT_EQ(dispatch("gather_saved_outline", {{"path", p}}), outline);

  Json apply = dispatch("gather_apply", {{"path", p}, {"force", false}});
  EXPECT_EQ(apply["ok"], true) << apply;
  EXPECT_EQ(apply["hint"],
            "Drafts written. Specs are not APPROVED — review in the terminal, then approve.");
  // The drafts come from the cleaned outline the host rewrote.
  EXPECT_NE(testing::read_file(project() / "specs/req-001.md")
                .find("# REQ-001: Capture survey results for the team"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(project() / "specs/req-002.md"));

  // The drafts now exist, so a second apply needs force, and the error text has to name the
  // option.
  Json refused = dispatch("gather_apply", {{"path", p}, {"force", false}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["stderr"].get<std::string>().find("--force"), std::string::npos);
  EXPECT_EQ(dispatch("gather_apply", {{"path", p}, {"force", true}})["ok"], true);
}

TEST_F(ProjectThroughDispatch, OlderCliIsAnsweredNoOnItsSecondRun) {
  Json extract = dispatch("gather_extract", gather_args(true), /*older_cli=*/true);
  ASSERT_EQ(extract["ok"], true) << extract;
  EXPECT_EQ(extract["outline"]["product_name"], "TeamHub");
  auto calls = logged_calls();
  // A single dispatch must lead to exactly two CLI runs with the older CLI. Only the last argument
  // of the first run is checked, but the second is compared in full, including the file that holds
  // the requirements.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].back(), "--stub");
  EXPECT_EQ(calls[1],
            Json::array({"gather", "run", "--root", project().string(), "--file",
                         (project() / ".cvn/gather/source-requirements.txt").string(), "--stub"}));
  // Extraction alone writes no specs; those appear only after an apply.
  EXPECT_FALSE(fs::exists(project() / "specs"));
}

TEST_F(ProjectThroughDispatch, ExtractionWithoutALanguageModelFails) {
  Json extract = dispatch("gather_extract", gather_args(false));
  EXPECT_EQ(extract["ok"], false);
  EXPECT_NE(extract["stderr"].get<std::string>().find("No language model configured"),
            std::string::npos);
  EXPECT_EQ(extract["hint"], "Extract failed. Upgrade the CLI, then click Extract outline again.");
  EXPECT_EQ(extract["outline"], nullptr);
  EXPECT_EQ(extract["outlinePath"], nullptr);
  EXPECT_EQ(logged_calls().size(), 2u);
  // A failed extraction must leave no outline behind, so asking for the saved one answers JSON
  // null.
  EXPECT_EQ(dispatch("gather_saved_outline", {{"path", project().string()}}), nullptr);
}

}  // namespace
}  // namespace corvane
