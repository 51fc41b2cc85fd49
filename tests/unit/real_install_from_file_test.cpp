// Real installs from a file with no network at all: the stand-in CLI packed as a .tar.gz and built
// as a wheel in the test, installed with the system's pipx into a fresh HOME while every network
// address the wizard knows points at a closed loopback port.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "environment/tool_env.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "recording_sink.h"
#include "run_helpers.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Used twice: searched for the build tools before a test runs, and handed to pip as its source of
// packages.
constexpr const char* kWheels = "/usr/share/python-wheels";
constexpr const char* kPython = "/usr/bin/python3.11";

// Checks for everything the real installs use. The error code overload makes a missing wheel
// folder an empty listing, so the result is false and no exception is thrown.
bool has_offline_build_backend() {
  std::error_code ec;
  bool setuptools = false, wheel = false;
  for (const auto& entry : fs::directory_iterator(kWheels, ec)) {
    std::string name = entry.path().filename().string();
    setuptools = setuptools || name.starts_with("setuptools-");
    wheel = wheel || name.starts_with("wheel-");
  }
  return setuptools && wheel && fs::exists("/usr/bin/pipx") && fs::exists(kPython);
}

class RealInstallFromFileSlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_offline_build_backend())
      GTEST_SKIP() << "needs Debian's pipx, python3.11 and the setuptools and wheel wheels";
    fs::create_directories(home());
    fs::create_directories(scratch_.path() / "tmp");
    testing::copy_cli_source(project());
    env_.set("HOME", home().string());
    env_.set("TMPDIR", (scratch_.path() / "tmp").string());
    env_.set("PATH", "/usr/bin:/bin");
    env_.set("SHELL", "/bin/sh");
    env_.set("PIP_NO_INDEX", "1");
    env_.set("PIP_FIND_LINKS", kWheels);
    for (const char* name : {"PIPX_HOME", "PIPX_BIN_DIR", "PIPX_DEFAULT_PYTHON", "PYTHONPATH",
                             "VIRTUAL_ENV", "CVN_CLI_SRC", "XDG_CACHE_HOME"}) {
      env_.unset(name);
    }
    // Any attempt to reach the network fails at once instead of finding a server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
      env_.set(name, "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
    const std::string nowhere =
        "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
    config_.settings.cli_repo = nowhere + "/corvane/corvane-cli";
    config_.settings.raw_host = nowhere;
  }

  fs::path home() const { return scratch_.path() / "home"; }
  // The folder's name matters: it becomes the top-level folder inside the source archive.
  fs::path project() const { return scratch_.path() / "corvane-cli-0.5.0"; }

  void expect_installed(const CommandResult& result) {
    EXPECT_TRUE(result.ok) << result.stdout_text << "\n" << result.stderr_text;
    std::vector<testing::ProgressEvent> events = sink_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (testing::ProgressEvent{"Installed", 100, "cvn 0.5.0", true}));
    for (const auto& event : events)
      EXPECT_NE(event.stage, "Downloading CLI") << event;
    // A success reads as one: pipx's ERROR and Traceback lines (its shared libraries, which it
    // cannot refresh here) are explained by a line after them.
    const std::string explained =
        "pipx could not refresh its shared libraries without a network; the install does not "
        "need them.";
    bool unexplained = false;
    for (const auto& event : events) {
      if (event.line.starts_with("ERROR") || event.line.starts_with("Traceback"))
        unexplained = true;
      if (event.line == explained)
        unexplained = false;
    }
    EXPECT_FALSE(unexplained) << result.stdout_text;
    CommandResult version = testing::probe((home() / ".local/bin/cvn").string(), {"--version"},
                                           ToolEnv(config_.layout));
    EXPECT_EQ(version.stdout_text, "cvn 0.5.0");
  }

  testing::TempDir scratch_;
  testing::ScopedEnv env_;
  HostConfig config_;
  testing::RecordingSink sink_;
};

TEST_F(RealInstallFromFileSlow, InstallsFromASourceArchive) {
  fs::path archive = scratch_.path() / "corvane-cli-0.5.0.tar.gz";
  RunOutcome tar = corvane::run(Command{
      "/usr/bin/tar",
      {"-czf", archive.string(), "-C", scratch_.path().string(), project().filename().string()}});
  ASSERT_EQ(tar.state, RunOutcome::State::Exited);
  ASSERT_TRUE(tar.status.success()) << tar.err;

  CommandResult result = install_cli(config_, sink_, archive.string()).result;
  expect_installed(result);

  // This home has no profile, so the login shell lacks ~/.local/bin; "Add to PATH" fixes that
  // once.
  const std::string folder = (home() / ".local/bin").string();
  EXPECT_NE(result.hint.value_or("").find(folder + " is missing from its PATH"), std::string::npos)
      << result.hint.value_or("(no hint)");
  CommandResult fixed = fix_cli_path(config_);
  EXPECT_TRUE(fixed.ok) << fixed.stderr_text;
  EXPECT_EQ(fixed.hint, "Open a new terminal to use cvn.");
  EXPECT_EQ(testing::read_file(home() / ".profile"), path_block("sh", folder));
  CommandResult again = fix_cli_path(config_);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(testing::read_file(home() / ".profile"), path_block("sh", folder));
}

TEST_F(RealInstallFromFileSlow, InstallsFromAWheelBuiltFromDebiansWheels) {
  fs::path wheels = scratch_.path() / "wheelhouse";
  RunOutcome build = corvane::run(Command{
      kPython, {"-m", "pip", "wheel", "--no-deps", "-w", wheels.string(), project().string()}});
  ASSERT_EQ(build.state, RunOutcome::State::Exited);
  ASSERT_TRUE(build.status.success()) << build.out << build.err;
  fs::path wheel = wheels / "corvane_cli-0.5.0-py3-none-any.whl";
  ASSERT_TRUE(fs::exists(wheel));

  expect_installed(install_cli(config_, sink_, wheel.string()).result);
}

}  // namespace
}  // namespace corvane
