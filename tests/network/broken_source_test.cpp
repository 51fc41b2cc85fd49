// "Install from a file…" of a source that cannot be built, with Debian's pipx and no network: the
// answer is what is wrong with the source, before any tool runs when the source holds nothing to
// build, else in the build's own words; no other way of installing is tried, and no private
// venv is left behind. The same holds where a package index answers, so that pipx gets far enough
// to make its venv.
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_server.h"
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

// What every row asks of the install's answer and events, offline or not.
void expect_only_the_sources_fault(const BrokenSourceRow& row, const testing::RealMachine& machine,
                                   const fs::path& folder, const testing::InstallRun& run) {
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["outcome"], "failed") << run.output;
  EXPECT_TRUE(run.answer["cause"].is_string() && run.answer["cause"] != "") << run.output;
  std::string text = row.text;
  if (auto at = text.find("{folder}"); at != std::string::npos)
    text.replace(at, 8, folder.string());
  EXPECT_EQ(run.answer["stderr"], text) << run.output;
  EXPECT_TRUE(run.answer["hint"].is_string()) << run.output;
  // No tool's trouble is blamed: the source is what is wrong.
  EXPECT_EQ(run.answer["hint"].dump().find("git-remote-https"), std::string::npos) << run.output;
  EXPECT_EQ(run.events.back()["stage"], "Failed");
  bool pipx = false;
  for (const auto& event : run.events) {
    const std::string line = event.value("line", "");
    pipx = pipx || line == "Trying pipx…";
    EXPECT_EQ(line.find("pip --user"), std::string::npos) << "a fallback was tried: " << line;
    EXPECT_EQ(line.find("private"), std::string::npos) << "a fallback was tried: " << line;
  }
  EXPECT_EQ(pipx, row.tools_run) << run.output;
  EXPECT_FALSE(fs::exists(machine.home() / ".local/share/corvane/cli-venv")) << run.output;
}

TEST_P(BrokenSource, AnswersWhatIsWrongWithItAndTriesNothingElse) {
  const BrokenSourceRow& row = GetParam();
  testing::RealMachine machine;
  machine.settings(testing::short_network_limits());
  const fs::path folder = machine.root() / "corvane-cli";
  row.write(folder);

  expect_only_the_sources_fault(row, machine, folder, machine.install(folder.string()));
}

// A PEP 503 index on loopback that offers Debian's own wheels of pip, setuptools and wheel: the
// routes for a FaultServer, pages under /simple/ and the files under /wheels/.
nlohmann::json simple_index_routes() {
  const fs::path wheels = "/usr/share/python-wheels";
  std::map<std::string, std::string> links;  // project -> its page's links
  std::error_code ec;
  nlohmann::json routes = nlohmann::json::object();
  for (const auto& entry : fs::directory_iterator(wheels, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".whl"))
      continue;
    const std::string project = name.substr(0, name.find('-'));
    links[project] += "<a href=\"/wheels/" + name + "\">" + name + "</a><br>\n";
    routes["/wheels/" + name] = {{"body_file", entry.path().string()},
                                 {"content_type", "application/octet-stream"}};
  }
  std::string root;
  for (const auto& [project, page] : links) {
    root += "<a href=\"/simple/" + project + "/\">" + project + "</a><br>\n";
    routes["/simple/" + project + "/"] = {
        {"body", "<!DOCTYPE html>\n<html><body>\n" + page + "</body></html>\n"},
        {"content_type", "text/html"}};
  }
  routes["/simple/"] = {{"body", "<!DOCTYPE html>\n<html><body>\n" + root + "</body></html>\n"},
                        {"content_type", "text/html"}};
  return routes;
}

TEST_P(BrokenSource, AnswersTheSameWhereAPackageIndexAnswers) {
  const BrokenSourceRow& row = GetParam();
  const nlohmann::json routes = simple_index_routes();
  for (const char* project : {"pip", "setuptools", "wheel"})
    ASSERT_TRUE(routes.contains(std::string("/simple/") + project + "/"))
        << "no wheel of " << project << " in /usr/share/python-wheels";
  testing::FaultServer index(routes);
  ASSERT_EQ(index.error(), "");
  testing::RealMachine machine;
  nlohmann::json settings = testing::short_network_limits();
  settings["package_index"] = index.base_url() + "/simple/";
  machine.settings(settings);
  // pip is given no index by the installer: it takes its own variable.
  machine.set("PIP_INDEX_URL", index.base_url() + "/simple/");
  const fs::path folder = machine.root() / "corvane-cli";
  row.write(folder);

  const testing::InstallRun run = machine.install(folder.string());
  expect_only_the_sources_fault(row, machine, folder, run);
  // The index was there for pip to use, not merely offered.
  if (row.tools_run) {
    EXPECT_FALSE(index.requests_for("/simple/pip/").empty()) << run.output;
  }
  EXPECT_FALSE(std::any_of(run.events.begin(), run.events.end(),
                           [](const nlohmann::json& event) {
                             return event.value("line", "").find("cannot be reached") !=
                                    std::string::npos;
                           }))
      << "the index was taken for unreachable: " << run.output;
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
