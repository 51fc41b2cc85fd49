// One real install, offline: the stand-in CLI served as a tar.gz from loopback, downloaded with the
// real curl, unpacked with the real tar and installed with the system's pipx into a fresh HOME.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_fixture.h"
#include "environment/tool_env.h"
#include "installer/install_command.h"
#include "loopback_http.h"
#include "recording_sink.h"
#include "run_helpers.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWheels = "/usr/share/python-wheels";

bool has_build_backend() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kWheels, ec)) {
    if (entry.path().filename().string().rfind("setuptools-", 0) == 0)
      return true;
  }
  return false;
}

// The fixture as GitHub would pack a branch: one top-level folder holding the repository.
std::string pack_fixture(const fs::path& scratch, const std::string& version = "0.5.0") {
  const fs::path tree = scratch / ("cli-" + version);
  fs::remove_all(tree);
  testing::copy_cli_source(tree, version);
  return testing::pack_as_github_archive(tree, "corvane-cli-main");
}

TEST(RealInstallSlow, InstallsTheServedCliWithPipxAndCvnAnswers) {
  if (!fs::exists("/usr/bin/pipx") || !fs::exists("/usr/bin/python3.11") || !has_build_backend())
    GTEST_SKIP() << "needs Debian's pipx, python3.11 and the setuptools wheel";

  testing::TempDir scratch;
  std::string archive = pack_fixture(scratch.path());
  ASSERT_FALSE(archive.empty());
  testing::LoopbackHttpServer server({{"/corvane/corvane-cli/archive/refs/heads/main.tar.gz",
                                       testing::HttpResponse{200, archive}}});

  fs::path home = scratch.path() / "home";
  fs::path tmp = scratch.path() / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  testing::ScopedEnv env;
  env.set("HOME", home.string());
  env.set("TMPDIR", tmp.string());
  env.set("PATH", "/usr/bin:/bin");  // the system interpreter, not a per-user shim
  // A login shell whose profile puts ~/.local/bin on PATH, as Debian's default one does.
  env.set("SHELL", "/bin/sh");
  testing::write_file(home / ".profile",
                      "if [ -d \"$HOME/.local/bin\" ]; then PATH=\"$HOME/.local/bin:$PATH\"; fi\n");
  env.set("PIP_NO_INDEX", "1");
  env.set("PIP_FIND_LINKS", kWheels);
  for (const char* name : {"PIPX_HOME", "PIPX_BIN_DIR", "PIPX_DEFAULT_PYTHON", "PYTHONPATH",
                           "VIRTUAL_ENV", "http_proxy", "HTTP_PROXY", "CVN_CLI_SRC"}) {
    env.unset(name);
  }

  HostConfig config;
  config.settings.cli_repo = server.base_url() + "/corvane/corvane-cli";
  config.settings.raw_host = server.base_url();
  testing::RecordingSink sink;
  CommandResult result = install_cli(config, sink).result;

  EXPECT_TRUE(result.ok) << result.stdout_text << "\n" << result.stderr_text;
  EXPECT_EQ(result.hint, std::nullopt);
  std::vector<testing::ProgressEvent> events = sink.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (testing::ProgressEvent{"Installed", 100, "cvn 0.5.0", true}));
  EXPECT_TRUE(result.stdout_text.ends_with("\ncvn 0.5.0")) << result.stdout_text;
  auto seen = [&](const testing::ProgressEvent& wanted) {
    return std::find(events.begin(), events.end(), wanted) != events.end();
  };
  EXPECT_TRUE(seen({"Extracting", 48, "Unpacking CLI source…", false}));
  EXPECT_TRUE(seen({"Installing CLI", 55, "Installing from local source (no git)…", false}));
  EXPECT_TRUE(seen({"Installing CLI", 55, "Trying pipx…", false}));
  EXPECT_FALSE(seen({"Installing CLI", 58, "Using python -m pip --user", false}));

  CommandResult version = testing::probe("cvn", {"--version"}, ToolEnv(config.layout));
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.stdout_text, "cvn 0.5.0");
  EXPECT_TRUE(fs::exists(home / ".local/bin/cvn"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers["user-agent"], "corvane-desktop");
}

// Debian's own interpreter is externally managed; with no pipx in sight the install goes into a
// private virtual environment, offline, and a second install upgrades it in place.
TEST(RealInstallSlow, ExternallyManagedPythonWithoutPipxGetsAPrivateVenvAndUpgradesInPlace) {
  const fs::path python = "/usr/bin/python3.11";
  if (!fs::exists(python) || !fs::exists("/usr/lib/python3.11/EXTERNALLY-MANAGED") ||
      !has_build_backend())
    GTEST_SKIP() << "needs Debian's externally managed python3.11 and the setuptools wheel";

  testing::TempDir scratch;
  fs::path home = scratch.path() / "home";
  fs::path tmp = scratch.path() / "tmp";
  fs::path tools = scratch.path() / "tools";
  fs::create_directories(home);
  fs::create_directories(tmp);
  fs::create_directories(tools);
  // Only the tools an install needs: the system folders, which also hold pipx, are not searched.
  for (const char* name : {"sh", "which", "curl", "tar", "gzip", "cat", "git"}) {
    for (const char* dir : {"/usr/bin", "/bin"}) {
      if (fs::exists(fs::path(dir) / name)) {
        fs::create_symlink(fs::path(dir) / name, tools / name);
        break;
      }
    }
  }
  // Debian's pipx package also gives the interpreter a pipx module; a package of the same name
  // that cannot be run hides it.
  fs::path shadow = scratch.path() / "shadow";
  testing::write_file(shadow / "pipx/__init__.py", "raise ImportError('hidden for this test')\n");

  testing::ScopedEnv env;
  env.set("HOME", home.string());
  env.set("TMPDIR", tmp.string());
  env.set("PATH", tools.string());
  env.set("PYTHONPATH", shadow.string());
  env.set("PIP_NO_INDEX", "1");
  env.set("PIP_FIND_LINKS", kWheels);
  for (const char* name :
       {"PIPX_HOME", "PIPX_BIN_DIR", "PIPX_DEFAULT_PYTHON", "VIRTUAL_ENV", "XDG_DATA_HOME",
        "PIP_USER", "PIP_REQUIRE_VIRTUALENV", "http_proxy", "HTTP_PROXY", "CVN_CLI_SRC"}) {
    env.unset(name);
  }

  HostConfig config;
  config.layout.system_dirs = {tools.string()};
  config.layout.python_candidates = {python.string()};
  const fs::path venv = home / ".local/share/corvane/cli-venv";
  const fs::path link = home / ".local/bin/cvn";

  for (const std::string version : {"0.5.0", "0.6.0"}) {
    std::string archive = pack_fixture(scratch.path(), version);
    ASSERT_FALSE(archive.empty());
    testing::LoopbackHttpServer server({{"/corvane/corvane-cli/archive/refs/heads/main.tar.gz",
                                         testing::HttpResponse{200, archive}}});
    config.settings.cli_repo = server.base_url() + "/corvane/corvane-cli";
    config.settings.raw_host = server.base_url();
    testing::RecordingSink sink;
    CommandResult result = install_cli(config, sink).result;

    EXPECT_TRUE(result.ok) << version << "\n" << result.stdout_text << "\n" << result.stderr_text;
    std::vector<testing::ProgressEvent> events = sink.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (testing::ProgressEvent{"Installed", 100, "cvn " + version, true}));
    EXPECT_NE(std::find(events.begin(), events.end(),
                        testing::ProgressEvent{"Installing CLI", 58,
                                               "Python is externally managed — installing into a "
                                               "private virtual environment…",
                                               false}),
              events.end());
    for (const auto& e : events)
      EXPECT_EQ(e.line.find("pip --user"), std::string::npos) << e;
    EXPECT_EQ(fs::read_symlink(link), venv / "bin/cvn");
    CommandResult answer = testing::probe("cvn", {"--version"}, ToolEnv(config.layout));
    EXPECT_EQ(answer.stdout_text, "cvn " + version);
    if (version == "0.5.0") {
      // Left in the environment to show that the upgrade does not create it anew.
      testing::write_file(venv / "kept-by-upgrade", "");
    } else {
      EXPECT_TRUE(fs::exists(venv / "kept-by-upgrade"));
    }
  }
}

}  // namespace
}  // namespace corvane
