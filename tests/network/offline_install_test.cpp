// Installing from a file on a machine with no network at all, with Debian's python3.11 and pipx:
// no package index is asked (pip would spend its retries on it), a source is built from the
// system's own build backend wheels, and a folder of wheels brings what the CLI needs.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "real_install.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compared as a whole JSON value, so stage, percentage, wording and "done" must all match for the
// event to be found.
const json kLocalOnly = {{"stage", "Installing CLI"},
                         {"percent", 55},
                         {"line",
                          "The package index pypi.org cannot be reached — installing from local "
                          "files only."},
                         {"done", false}};

class OfflineInstall : public ::testing::Test {
 protected:
  // No `cli_repo` is set, as the installs here start from local files made by each test or from
  // this copy of the source.
  void SetUp() override {
    machine_.settings(testing::short_network_limits());
    testing::copy_cli_source(tree_);
  }

  fs::path wheels() const { return machine_.root() / "wheels"; }
  fs::path cli_wheel(const std::string& version,
                     const std::vector<std::string>& requires_dist = {}) {
    std::string error;
    // `EXPECT_TRUE` rather than `ASSERT_TRUE`, because GoogleTest's fatal checks return without a
    // value and do not compile in a function that returns one. A failed build is reported and an
    // empty path handed back.
    auto wheel = testing::cli_wheel(machine_.root(), wheels(), version, requires_dist, &error);
    EXPECT_TRUE(wheel) << error;
    return wheel.value_or(fs::path());
  }

  // A fatal check in here leaves only this helper, not the calling test, so a caller's later lines
  // still run.
  void expect_installed(const testing::InstallRun& run, const std::string& version) {
    ASSERT_TRUE(run.answer.is_object()) << run.output;
    EXPECT_EQ(run.answer["ok"], true) << run.output;
    // The notice may come anywhere among the events; only its presence is required.
    EXPECT_NE(std::find(run.events.begin(), run.events.end(), kLocalOnly), run.events.end())
        << run.output;
    EXPECT_EQ(run.events.back()["line"], "cvn " + version);
    for (const auto& event : run.events)
      EXPECT_NE(event["stage"], "Downloading CLI");
    EXPECT_EQ(machine_.left_in_tmp(), std::vector<std::string>{});
  }

  // Must stay above `tree_`, whose initialiser calls `machine_.root()`; members are built in the
  // order they are declared.
  testing::RealMachine machine_;
  fs::path tree_ = machine_.root() / "corvane-cli-0.5.0";
};

TEST_F(OfflineInstall, AWheel) {
  expect_installed(machine_.install(cli_wheel("0.5.0").string()), "0.5.0");
}

TEST_F(OfflineInstall, ASourceFolderIsBuiltWithTheSystemsOwnSetuptools) {
  expect_installed(machine_.install(tree_.string()), "0.5.0");
}

TEST_F(OfflineInstall, ASourceArchive) {
  const fs::path archive = machine_.root() / "corvane-cli-0.5.0.tar.gz";
  // The second argument names the archive's single top folder, the shape GitHub gives its source
  // archives.
  testing::write_file(archive, testing::pack_as_github_archive(tree_, "corvane-cli-0.5.0"));
  expect_installed(machine_.install(archive.string()), "0.5.0");
}

// The CLI and what it needs, side by side in one folder.
TEST_F(OfflineInstall, AFolderOfWheelsBringsTheCLIsDependencies) {
  testing::write_file(machine_.root() / "corvane_helper.py", "ANSWER = 42\n");
  std::string error;
  ASSERT_TRUE(testing::make_wheel(
      wheels(), {"corvane-helper", "1.0.0", std::nullopt, machine_.root() / "corvane_helper.py"},
      &error))
      << error;
  // The returned path is not needed, since the whole folder is chosen. Version 0.6.0 sets this
  // wheel apart from the 0.5.0 source tree.
  cli_wheel("0.6.0", {"corvane-helper"});

  testing::InstallRun run = machine_.install(wheels().string());
  expect_installed(run, "0.6.0");
  const fs::path venv = machine_.home() / ".local/pipx/venvs/corvane-cli";
  // The version line alone would not show that the dependency came along, so its module is looked
  // for inside the environment pipx made.
  EXPECT_TRUE(fs::exists(venv / "lib/python3.11/site-packages/corvane_helper.py")) << run.output;
}

TEST_F(OfflineInstall, AWheelWhoseDependencyIsMissingSaysWhichOne) {
  // The CLI's wheel names a requirement, but no wheel for it is built in this test, so neither the
  // local files nor the unreachable index can supply it.
  testing::InstallRun run = machine_.install(cli_wheel("0.6.0", {"corvane-helper"}).string());
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"],
            "The CLI needs corvane-helper, which is not among the local files. The name pypi.org "
            "could not be resolved: this machine seems to have no network, or no name server.");
  EXPECT_EQ(run.answer["hint"],
            "Choose a folder of wheels that holds the CLI and everything it needs, or connect to "
            "the network and try again.");
}

// The machine's fixed folders moved into an empty root: no wheels of a build backend anywhere.
TEST_F(OfflineInstall, ASourceWithNothingToBuildItWithSaysWhatToInstall) {
  // The test never creates "bare", so a search under it for setuptools or other build wheels finds
  // nothing.
  machine_.set("CORVANE_DISPATCH_ROOT", (machine_.root() / "bare").string());
  testing::InstallRun run = machine_.install(tree_.string());
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["hint"],
            "Building the CLI from source needs setuptools, which cannot be downloaded without a "
            "network: install python3-setuptools, or choose a .whl");
  EXPECT_EQ(run.events.back()["stage"], "Failed");
  // The missing backend must be noticed before any attempt: a line announcing pipx would mean a
  // build was started that could not finish.
  for (const auto& event : run.events)
    EXPECT_NE(event["line"], "Trying pipx…") << "nothing is tried that cannot work";
}

}  // namespace
}  // namespace corvane
