// The installed-version probe on fake machines: a cvn that runs, one that does not, none.
#include "environment/installed_cli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "environment/prerequisites.h"
#include "lib/check_command.h"
#include "loopback_http.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;

// How the fake `cvn` is made: a /bin/sh body, a script whose interpreter is gone, or a link of
// ours to a file that is gone.
enum class Make { kScript, kGoneInterpreter, kDanglingLink };

struct ProbeCase {
  const char* label;
  Make make;
  const char* body;
  CliState state;
  std::optional<std::string> version;
  std::optional<std::string> cause;
  std::optional<std::string> first_error_line;  // a prefix, for lines that carry a path
  // The report on a machine that publishes 0.5.0 and has Python: ready, the row's level and next.
  bool ready;
  const char* level;
  std::optional<std::string> next;
  int check_status;
  // How `cvn --version` failed, as cvnDetails' failureKind names it; nullptr: it did not fail.
  const char* failure_kind;
};

const ProbeCase kProbeCases[] = {
    {"interpreter gone", Make::kGoneInterpreter, "", CliState::kBroken, std::nullopt,
     "interpreter-missing", "its interpreter ", false, "broken", "corvane-setup --repair", 1,
     "spawn"},
    {"link to a venv that is gone", Make::kDanglingLink, "", CliState::kBroken, std::nullopt,
     "interpreter-missing", "it links to ", false, "broken", "corvane-setup --repair", 1, "spawn"},
    {"traceback and exit 1", Make::kScript,
     "echo 'Traceback (most recent call last):' >&2\n"
     "echo '  File \"/x/cvn\", line 5, in <module>' >&2\n"
     "echo \"ModuleNotFoundError: No module named 'cvn_cli'\" >&2\nexit 1",
     CliState::kBroken, std::nullopt, "traceback", "ModuleNotFoundError: No module named 'cvn_cli'",
     false, "broken", "corvane-setup --repair", 1, "exit"},
    {"killed by a signal", Make::kScript, "kill -9 $$", CliState::kBroken, std::nullopt, "signal",
     "ended by signal 9", false, "broken", "corvane-setup --repair", 1, "signal"},
    {"hangs", Make::kScript, "exec sleep 60", CliState::kBroken, std::nullopt, "no-answer",
     "no answer within 0.4 s", false, "broken", "corvane-setup --repair", 1, "time-limit"},
    {"exit 2 with a line that is no version", Make::kScript, "echo 'only stdout'; exit 2",
     CliState::kBroken, std::nullopt, "exit-status", "only stdout", false, "broken",
     "corvane-setup --repair", 1, "exit"},
    {"exit 0 and silent", Make::kScript, "exit 0", CliState::kBroken, std::nullopt, "no-version",
     "`cvn --version` printed nothing", false, "broken", "corvane-setup --repair", 1, nullptr},
    {"a megabyte of version", Make::kScript,
     "printf 'cvn 0'; /usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' '.'; echo",
     CliState::kBroken, std::nullopt, "no-version", "`cvn --version` answered \"cvn 0.......",
     false, "broken", "corvane-setup --repair", 1, nullptr},
    {"exit 1 with the version on stderr", Make::kScript, "echo 'cvn 0.4.2' >&2; exit 1",
     CliState::kInstalled, "cvn 0.4.2", std::nullopt, std::nullopt, true, "warning",
     "corvane-setup --install", 0, "exit"},
    {"stdout ignored on failure", Make::kScript,
     "echo 'stdout ignored on failure'; echo 'cvn 0.4.2' >&2; exit 1", CliState::kInstalled,
     "cvn 0.4.2", std::nullopt, std::nullopt, true, "warning", "corvane-setup --install", 0,
     "exit"},
    {"working old", Make::kScript, "echo '  cvn 0.4.2  '; echo 'noise' >&2", CliState::kInstalled,
     "cvn 0.4.2", std::nullopt, std::nullopt, true, "warning", "corvane-setup --install", 0,
     nullptr},
    {"working current, version on stderr", Make::kScript, "echo 'cvn 0.5.0' >&2",
     CliState::kInstalled, "cvn 0.5.0", std::nullopt, std::nullopt, true, "ok", std::nullopt, 0,
     nullptr},
    {"working current, bare version", Make::kScript, "echo '0.5.0'", CliState::kInstalled, "0.5.0",
     std::nullopt, std::nullopt, true, "ok", std::nullopt, 0, nullptr},
};

class InstalledCliProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void make_cvn(FakeMachine& machine, const ProbeCase& c) {
    const fs::path cvn = machine.user_bin() / "cvn";
    fs::create_directories(cvn.parent_path());
    switch (c.make) {
      case Make::kScript:
        machine.tool("cvn", c.body);
        break;
      case Make::kGoneInterpreter:
        testing::write_file(
            cvn, "#!" + (machine.root() / "venv/bin/python").string() + "\nimport sys\n");
        fs::permissions(cvn, fs::perms::owner_all);
        break;
      case Make::kDanglingLink:
        fs::create_symlink(machine.home() / ".local/share/corvane/cli-venv/bin/cvn", cvn);
        break;
    }
  }
};

TEST_P(InstalledCliProbe, TellsARunningCliFromABrokenOne) {
  const ProbeCase& c = GetParam();
  FakeMachine machine;
  make_cvn(machine, c);
  const InstalledCli found =
      probe_installed_cli(ToolEnv(machine.layout(), std::chrono::milliseconds(400)));
  EXPECT_EQ(found.path, (machine.user_bin() / "cvn").string());
  EXPECT_EQ(found.state(), c.state);
  EXPECT_EQ(found.version, c.version);
  if (c.cause) {
    ASSERT_TRUE(found.broken);
    EXPECT_EQ(broken_cause_name(found.broken->cause), *c.cause);
    EXPECT_TRUE(found.broken->failure.detail.starts_with(*c.first_error_line))
        << found.broken->failure.detail;
    EXPECT_LT(found.broken->failure.detail.size(), 300u) << "a line is shown by its start";
  } else {
    EXPECT_FALSE(found.broken) << found.broken->failure.detail;
  }
}

TEST_P(InstalledCliProbe, TheReportAndTheCheckSayTheSame) {
  const ProbeCase& c = GetParam();
  testing::LoopbackHttpServer server(
      {{"/corvane/corvane-cli/main/src/cvn_cli/__init__.py", {200, "__version__ = '0.5.0'\n"}}});
  FakeMachine machine;
  machine.expose("curl");
  machine.tool("pipx", "exit 0");
  machine.tool("python3.12", "case \"$1\" in --version) echo 'Python 3.12.4';; esac; exit 0");
  make_cvn(machine, c);
  HostConfig config = machine.config();
  config.settings.raw_host = server.base_url();
  config.probe_time_limit = std::chrono::milliseconds(400);
  const OrderedJson report = check_prerequisites(config);
  EXPECT_EQ(report["ready"], c.ready);
  EXPECT_EQ(report["cvnVersion"], c.version ? OrderedJson(*c.version) : OrderedJson(nullptr));
  EXPECT_EQ(report["cvnUpdateAvailable"], c.version == std::optional<std::string>("cvn 0.4.2"));
  const auto& details = report["cvnDetails"];
  EXPECT_EQ(details["state"], c.state == CliState::kBroken ? "broken" : "installed");
  EXPECT_EQ(details["brokenCause"], c.cause ? OrderedJson(*c.cause) : OrderedJson(nullptr));
  EXPECT_EQ(details["failureKind"],
            c.failure_kind ? OrderedJson(c.failure_kind) : OrderedJson(nullptr));
  const auto& row = report["rows"][2];
  EXPECT_EQ(row["row"], "cvn");
  EXPECT_EQ(row["level"], c.level);
  EXPECT_EQ(row["next"], c.next ? OrderedJson(*c.next) : OrderedJson(nullptr));

  const CheckOutput check = run_check_command(config, false);
  EXPECT_EQ(check.status, c.check_status) << check.text;
  if (c.next) {
    EXPECT_NE(check.text.find("    next: " + *c.next + "\n"), std::string::npos) << check.text;
  }
  const std::string mark = c.state == CliState::kBroken   ? "✗ cvn: "
                           : std::string(c.level) == "ok" ? "✓ cvn: "
                                                          : "! cvn: ";
  EXPECT_NE(check.text.find(mark), std::string::npos) << check.text;
  if (c.state == CliState::kBroken) {
    EXPECT_NE(check.text.find("✗ cvn: installed but does not run: " + *c.first_error_line),
              std::string::npos)
        << check.text;
  }
}

INSTANTIATE_TEST_SUITE_P(FakeMachines, InstalledCliProbe, ::testing::ValuesIn(kProbeCases),
                         [](const auto& tested) {
                           return testing::name_words(tested.param.label);
                         });

TEST(InstalledCliProbe, NoCvnIsNotInstalled) {
  FakeMachine machine;
  const InstalledCli none = probe_installed_cli(ToolEnv(machine.layout()));
  EXPECT_EQ(none.state(), CliState::kAbsent);
  EXPECT_EQ(none.path, std::nullopt);
  EXPECT_FALSE(none.broken);
}

TEST(VersionLine, ReadsOnlyAVersionLine) {
  for (const char* yes : {"cvn 0.4.2", "0.4.2", "corvane-cli v0.5.0", "cvn, version 1.2rc1"})
    EXPECT_TRUE(is_version_line(yes)) << yes;
  for (const char* no :
       {"Traceback (most recent call last):", "  File \"/x\", line 5", "exit 1", "cvn",
        "No such file or directory (os error 2)", "error: 1.2 is not supported here", "",
        "cvn 1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28"})
    EXPECT_FALSE(is_version_line(no)) << no;
}

}  // namespace
}  // namespace corvane
