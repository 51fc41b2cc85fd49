// "Install from a file…" of a source that cannot be built, with Debian's pipx and no network: the
// answer is what is wrong with the source, before any tool runs when the source holds nothing to
// build, else in the build's own words; no other way of installing is tried, and no private
// venv is left behind.
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "real_install.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct BrokenSourceRow {
  const char* name;
  // Writes the source into the folder.
  void (*write)(const fs::path& folder);
  std::string text;  // the answer's stderr; {folder} is the folder
  bool tools_run;    // whether pipx was started at all
};

void PrintTo(const BrokenSourceRow& row, std::ostream* os) {
  *os << row.name;
}

class BrokenSource : public ::testing::TestWithParam<BrokenSourceRow> {};

TEST_P(BrokenSource, AnswersWhatIsWrongWithItAndTriesNothingElse) {
  const BrokenSourceRow& row = GetParam();
  testing::RealMachine machine;
  machine.settings(testing::short_network_limits());
  const fs::path folder = machine.root() / "corvane-cli";
  row.write(folder);

  testing::InstallRun run = machine.install(folder.string());
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  std::string text = row.text;
  if (auto at = text.find("{folder}"); at != std::string::npos)
    text.replace(at, 8, folder.string());
  EXPECT_EQ(run.answer["stderr"], text) << run.output;
  EXPECT_TRUE(run.answer["hint"].is_string()) << run.output;
  EXPECT_EQ(run.events.back()["stage"], "Failed");
  bool pipx = false;
  for (const auto& event : run.events) {
    const std::string line = event["line"];
    pipx = pipx || line == "Trying pipx…";
    EXPECT_EQ(line.find("pip --user"), std::string::npos) << "a fallback was tried: " << line;
    EXPECT_EQ(line.find("private"), std::string::npos) << "a fallback was tried: " << line;
  }
  EXPECT_EQ(pipx, row.tools_run) << run.output;
  EXPECT_FALSE(fs::exists(machine.home() / ".local/share/corvane/cli-venv"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenSource,
    ::testing::Values(BrokenSourceRow{"NoProjectFiles",
                                      [](const fs::path& folder) {
                                        testing::write_file(folder / "README.md",
                                                            "# corvane-cli\n");
                                        testing::write_file(folder / "src/cvn_cli/__init__.py", "");
                                      },
                                      "{folder} holds no Python project to build.", false},
                      BrokenSourceRow{
                          "PyprojectThatIsNotToml",
                          [](const fs::path& folder) {
                            testing::copy_cli_source(folder);
                            testing::write_file(folder / "pyproject.toml",
                                                "[project\nname = \"corvane-cli\"\n");
                          },
                          "pip._vendor.tomli.TOMLDecodeError: Expected ']' at the end of a table "
                          "declaration (at line 1, column 9)",
                          true}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
