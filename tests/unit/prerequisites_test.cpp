// The prerequisite report end to end: the built corvane-dispatch on fake machines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "dispatch_run.h"
#include "environment/prerequisites.h"
#include "loopback_http.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
using testing::LoopbackHttpServer;

#if defined(__APPLE__)
constexpr const char* kPlatform = "macos";
#else
constexpr const char* kPlatform = "linux";
#endif
// The address reaches the program through the settings and comes back inside the Python note, so
// both sides must use this one constant.
constexpr const char* kDownloads = "https://python.example/downloads/";
constexpr const char* kVersionPath = "/corvane/corvane-cli/main/src/cvn_cli/__init__.py";
const std::string kNoPython =
    std::string("Python 3.11+ is required. Install from ") + kDownloads + " then re-check.";
// Expected only when a good Python was found but pipx was not. Without a good Python, kNoPython
// stands alone.
const std::string kNoPipx =
    "pipx not found — install will fall back to `python -m pip install --user`.";

// A fake interpreter answering the version probe, the venv probe and the pipx probe.
void fake_python(FakeMachine& machine, const std::string& version, bool pipx_module) {
  // The script tells the probes apart by their first argument alone. Since -c succeeds without
  // printing, the venv probe passes but a question about the library folder gets no answer, which
  // leads to the plain pipx note.
  machine.tool("python3.12",
               "case \"$1\" in\n"
               "  --version) echo '" +
                   version +
                   "';;\n"
                   "  -c) exit 0;;\n"
                   "  -m) exit " +
                   std::string(pipx_module ? "0" : "1") +
                   ";;\n"
                   "esac");
}

// Runs the built program once against the fake machine's root. Settings travel as JSON in an
// environment variable: raw_host decides where the published version is looked up, and
// dev_checkout names a folder that is not created, so a checkout on the developer's own machine
// cannot change the answer.
testing::DispatchRun check(const FakeMachine& machine, const std::string& raw_host) {
  Json settings = {{"raw_host", raw_host},
                   {"python_downloads", kDownloads},
                   {"dev_checkout", (machine.root() / "no-dev-checkout").string()}};
  return testing::run_dispatch("check_prerequisites", "{}",
                               {"CORVANE_DISPATCH_ROOT=" + machine.root().string(),
                                "CORVANE_DISPATCH_SETTINGS=" + settings.dump()});
}

// For tests that want the published version lookup to fail, without depending on the network.
std::string closed_host() {
  return "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
}

TEST(CheckPrerequisites, BareMachineAnswersNullsAndThePythonNoteOnly) {
  FakeMachine machine;
  auto run = check(machine, closed_host());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The ten keys first, exactly as the page has always read them; the details follow.
  const std::string ten_keys =
      std::string("{\"platform\":\"") + kPlatform +
      "\",\"pythonPath\":null,\"pythonVersion\":null,\"pythonOk\":false,"
      "\"pipxAvailable\":false,\"cvnPath\":null,\"cvnVersion\":null,"
      "\"cvnLatestVersion\":null,\"cvnUpdateAvailable\":false,\"notes\":[\"" +
      kNoPython + "\"],\"ready\":false,\"pythonCandidates\":[";
  // Comparing raw text rather than parsed JSON pins the key order and shows that unknown values
  // are written as null, not left out. The prefix stops at the opening bracket of
  // pythonCandidates, so its contents are left open here.
  EXPECT_EQ(run.out.substr(0, ten_keys.size()), ten_keys);
}

// pipx counts if it is on the path, even without Python, or if it is a module of an accepted
// interpreter. Python 3.10.1 is below 3.11, so its pipx module does not count and its path and
// version are reported as null.
TEST(CheckPrerequisites, PythonAndPipxDecideTheNotes) {
  struct Case {
    const char* label;
    std::optional<std::string> python_version;
    bool pipx_module, pipx_on_path;
    bool python_ok, pipx;
    std::vector<std::string> notes;
  } cases[] = {
      {"pipx only as the interpreter's module", "Python 3.12.4", true, false, true, true, {}},
      {"Python without pipx", "Python 3.12.4", false, false, true, false, {kNoPipx}},
      {"pipx on the path without Python", std::nullopt, false, true, false, true, {kNoPython}},
      {"an old Python with a pipx module", "Python 3.10.1", true, false, false, false, {kNoPython}},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    if (c.python_version)
      fake_python(machine, *c.python_version, c.pipx_module);
    if (c.pipx_on_path)
      machine.tool("pipx", "exit 0");
    auto run = check(machine, closed_host());
    ASSERT_EQ(run.exit_code, 0) << c.label << run.err;
    Json report = run.answer();
    EXPECT_EQ(report["pythonOk"], c.python_ok) << c.label;
    if (c.python_ok) {
      EXPECT_EQ(report["pythonPath"], (machine.user_bin() / "python3.12").string()) << c.label;
      EXPECT_EQ(report["pythonVersion"], *c.python_version) << c.label;
    } else {
      EXPECT_TRUE(report["pythonPath"].is_null()) << c.label;
      EXPECT_TRUE(report["pythonVersion"].is_null()) << c.label;
    }
    EXPECT_EQ(report["pipxAvailable"], c.pipx) << c.label;
    // An empty vector becomes an empty JSON array, so a report without notes must hold [] rather
    // than null.
    EXPECT_EQ(report["notes"], Json(c.notes)) << c.label;
  }
}

// Only a strictly older installed version offers an update: 0.4.2 against 0.5.0 does, while the
// equal 0.5.0 and the newer 0.6.0 do not. With no cvn installed the published version is still
// reported, but there is nothing to update.
TEST(CheckPrerequisites, ComparesTheInstalledCliWithThePublishedVersion) {
  LoopbackHttpServer server({{kVersionPath, {200, "__version__ = \"0.5.0\"\n", "text/plain"}}});
  struct Case {
    const char* cvn_version;  // nullptr: no cvn installed
    bool update;
  } cases[] = {{"cvn 0.4.2", true}, {"cvn 0.5.0", false}, {"cvn 0.6.0", false}, {nullptr, false}};
  for (const auto& c : cases) {
    FakeMachine machine;
    // The fake machine has only the tools it is given, and curl is what lets this run reach the
    // loopback server.
    machine.expose("curl");
    if (c.cvn_version)
      machine.tool("cvn", std::string("echo '") + c.cvn_version + "'");
    auto run = check(machine, server.base_url());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Json report = run.answer();
    EXPECT_EQ(report["cvnLatestVersion"], "0.5.0");
    EXPECT_EQ(report["cvnUpdateAvailable"], c.update) << run.out;
    if (c.cvn_version) {
      EXPECT_EQ(report["cvnPath"], (machine.user_bin() / "cvn").string());
      EXPECT_EQ(report["cvnVersion"], c.cvn_version);
    } else {
      EXPECT_TRUE(report["cvnPath"].is_null());
      EXPECT_TRUE(report["cvnVersion"].is_null());
    }
  }
  // One request for each run, including the run without cvn. The server lives outside the loop, so
  // its count covers all four cases.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST(CheckPrerequisites, OfflineMachineStillAnswers) {
  FakeMachine machine;
  machine.expose("curl");
  machine.tool("cvn", "echo 'cvn 0.4.2'");
  auto run = check(machine, closed_host());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json report = run.answer();
  EXPECT_EQ(report["cvnVersion"], "cvn 0.4.2");
  EXPECT_TRUE(report["cvnLatestVersion"].is_null());
  // With the latest version unknown, no update is claimed, although the installed version is
  // known.
  EXPECT_EQ(report["cvnUpdateAvailable"], false);
}

TEST(CheckPrerequisites, SilentCliHasAPathButNoVersion) {
  // The version is in single quotes here and in double quotes in the comparison test; both forms
  // must be read.
  LoopbackHttpServer server({{kVersionPath, {200, "__version__ = '9.0.0'\n"}}});
  FakeMachine machine;
  machine.expose("curl");
  machine.tool("cvn", "exit 0");
  auto run = check(machine, server.base_url());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json report = run.answer();
  EXPECT_EQ(report["cvnPath"], (machine.user_bin() / "cvn").string());
  EXPECT_TRUE(report["cvnVersion"].is_null());
  EXPECT_EQ(report["cvnLatestVersion"], "9.0.0");
  // An installed version that cannot be read is not treated as older, even against 9.0.0.
  EXPECT_EQ(report["cvnUpdateAvailable"], false);
}

const std::string kManaged =
    "pipx not found and this Python is externally managed — install will use a private virtual "
    "environment.";

// Without pipx, the report asks the chosen interpreter for its library folder and looks there for
// the EXTERNALLY-MANAGED file, which selects between kManaged and kNoPipx. With pipx present
// neither note applies, so that probe must be skipped.
TEST(CheckPrerequisites, AnExternallyManagedPythonWithoutPipxGetsThePrivateVenvNote) {
  struct Case {
    const char* label;
    bool marker, pipx_module;
    std::vector<std::string> notes;
    int stdlib_probes;  // the one extra probe, only when its answer changes the notes
  } cases[] = {
      {"marked, no pipx", true, false, {kManaged}, 1},
      {"not marked, no pipx", false, false, {kNoPipx}, 1},
      {"marked, pipx as a module", true, true, {}, 0},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    const auto stdlib = machine.root() / "usr/lib/python3.12";
    std::filesystem::create_directories(stdlib);
    if (c.marker)
      testing::write_file(stdlib / "EXTERNALLY-MANAGED", "[externally-managed]\n");
    const auto log = machine.root() / "python.log";
    // A second interpreter that would also qualify must never be asked.
    for (const char* name : {"python3.12", "python3"}) {
      // Each call logs the script's own path and its first two arguments, which later shows who
      // was asked what. Only a -c call that mentions sysconfig prints the folder; other -c calls
      // print nothing and still succeed, so the interpreter qualifies.
      machine.tool(name, "echo \"$0 $1 $2\" >> '" + log.string() +
                             "'\n"
                             "case \"$1\" in\n"
                             "  --version) echo 'Python 3.12.3';;\n"
                             "  -c) case \"$2\" in *sysconfig*) echo '" +
                             stdlib.string() +
                             "';; esac;;\n"
                             "  -m) exit " +
                             (c.pipx_module ? "0" : "1") + ";;\nesac");
    }
    auto run = check(machine, closed_host());
    ASSERT_EQ(run.exit_code, 0) << c.label << run.err;
    Json report = run.answer();
    EXPECT_EQ(report["notes"], Json(c.notes)) << c.label;
    EXPECT_EQ(report["pipxAvailable"], c.pipx_module) << c.label;
    std::string calls = testing::read_file(log);
    int probes = 0;
    // Moving one character past each match keeps the search from finding the same call again.
    for (size_t at = 0; (at = calls.find("-c import sysconfig", at)) != std::string::npos; ++at)
      ++probes;
    EXPECT_EQ(probes, c.stdlib_probes) << c.label << "\n" << calls;
    if (probes) {
      // Together with the count of one, this proves that python3.12 was asked and python3 was not.
      EXPECT_NE(calls.find((machine.user_bin() / "python3.12").string() + " -c import sysconfig"),
                std::string::npos)
          << calls;
    }
  }
}

// Calls check_prerequisites in this process, because the shorter time limit is set directly on the
// HostConfig.
TEST(CheckPrerequisites, ProbesThatNeverAnswerAreSkippedAndNamed) {
  FakeMachine machine;
  // With exec, sleep takes over the shell's own process, so ending that process ends the sleep too
  // and leaves no child behind.
  const auto hanging = machine.tool("python3.12", "exec sleep 60");
  // A -c call matches no branch, and a case without a match exits with 0, so the venv probe
  // passes. The failing -m means no pipx, hence the first expected note.
  machine.tool("python3.11", "case \"$1\" in --version) echo 'Python 3.11.2';; -m) exit 1;; esac");
  machine.tool("cvn", "exec sleep 60");
  HostConfig config = machine.config();
  // The limit also shows up in the notes, where 400 ms is written as 0.4 s. Two hanging probes
  // cost about 0.8 s, well below the 5 s bound checked at the end.
  config.probe_time_limit = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  OrderedJson report = check_prerequisites(config);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(report["pythonPath"], (machine.user_bin() / "python3.11").string());
  // The path comes from finding the tool, not from running it, so it is reported even though the
  // version probe timed out.
  EXPECT_EQ(report["cvnPath"], (machine.user_bin() / "cvn").string());
  EXPECT_TRUE(report["cvnVersion"].is_null());
  EXPECT_EQ(
      report["notes"],
      OrderedJson::array(
          {kNoPipx, "`" + hanging.string() + " --version` did not answer within 0.4 s; skipped.",
           "`cvn --version` did not answer within 0.4 s; skipped."}));
  // Neither probe waits out its 60-second hang.
  EXPECT_LT(took, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace corvane
