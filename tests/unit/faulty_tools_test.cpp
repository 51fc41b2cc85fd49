// Tools that misbehave: killed by a signal, given an argument the system refuses, a download
// server that stops sending, and an install the user cancels. Each must answer, in bounded time.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/project_commands.h"
#include "installer/download.h"
#include "installer/streamed_run.h"
#include "loopback_http.h"
#include "recording_sink.h"
#include "run_helpers.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
using testing::ProgressEvent;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the configured repository path becomes once the download code has added the branch
// archive's part. It is both the server's one entry and the target each request is compared with.
constexpr const char* kArchivePath = "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";

// One row of the table: run sets up the fault on a fresh machine and returns the command's result,
// and the other fields are what that result must equal.
struct FaultyTool {
  const char* name;
  std::function<CommandResult(FakeMachine&)> run;
  bool ok;
  std::string stderr_text;
  std::optional<std::string> hint;
  // Compared after run has returned, so it reports a slow answer but cannot break off a run that
  // hangs.
  std::chrono::seconds bound;
};

// The name can be replaced for the case with an overlong argument: 300 * 1024 is 307200 bytes,
// above Linux's limit of 131072 for a single argument. The system then refuses to start cvn with
// error 7, and the script body never runs.
CommandResult init_with(FakeMachine& machine, const std::string& cvn_body,
                        const std::string& name = "Demo") {
  machine.tool("cvn", cvn_body);
  return init_project(machine.config(), (machine.root() / "p").string(), name, false);
}

// Puts the body in place of pipx and runs it through the installer's streaming path. The sink is
// local because the table compares the result and not the progress events.
CommandResult streamed_with(FakeMachine& machine, const std::string& body) {
  machine.tool("pipx", body);
  testing::RecordingSink sink;
  return testing::streamed(Command{"pipx", {"install"}}, "Installing CLI", 55, sink,
                           ToolEnv(machine.config()));
}

// A server that sends part of the archive and then nothing: with one-second limits curl gives
// up, and since the server itself stalled no second download asks it again.
CommandResult stalled_download(FakeMachine& machine) {
  testing::LoopbackHttpServer server({{kArchivePath, {200, "partial", "application/gzip", true}}});
  machine.expose("curl");
  // Python is made available as well, so a fallback download would be possible and would show up
  // as a second request.
  machine.expose("python3");
  for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    machine.env().unset(proxy);
  HostConfig config = machine.config();
  config.settings.cli_repo = server.base_url() + "/corvane/corvane-cli";
  // One second to connect, one second of silence and no retry keep this case far below its 20 s
  // bound.
  config.settings.download_connect_seconds = 1;
  config.settings.download_stall_seconds = 1;
  config.settings.download_retries = 0;
  testing::RecordingSink sink;
  WorkPaths paths = WorkPaths::under(machine.root());
  fs::create_directories(paths.source);

  const ToolEnv env(config);
  DownloadOutcome outcome =
      download_archive(InstallContext{config, sink, env}, paths, "/usr/bin/python3");
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u) << "curl only";
  for (const auto& request : requests)
    EXPECT_EQ(request.target, kArchivePath);
  // The cause must be the stall, not some other curl failure, and the host is given without the
  // server's port.
  EXPECT_EQ(outcome.failure.cause, NetworkCause::kTimedOut);
  EXPECT_EQ(outcome.failure.host, "127.0.0.1");
  CommandResult result = outcome.result;
  // Carries the download's own verdict into the result, so the table's ok column checks it.
  result.ok = outcome.succeeded;
  result.stdout_text.clear();
  return result;
}

// Each name is the case's test name.
const FaultyTool kFaultyTools[] = {
    {"CvnKilledBySigkill", [](FakeMachine& m) { return init_with(m, "kill -9 $$"); }, false,
     "cvn was ended by signal 9 (SIGKILL)", std::nullopt, std::chrono::seconds(10)},
    {"CvnEndedBySigtermAfterAnError",
     [](FakeMachine& m) { return init_with(m, "echo 'half done' >&2; kill -TERM $$"); }, false,
     "half done\ncvn was ended by signal 15 (SIGTERM)", std::nullopt, std::chrono::seconds(10)},
    {"AnArgumentTooLongForTheSystem",
     [](FakeMachine& m) { return init_with(m, "exit 0", std::string(300 * 1024, 'n')); }, false,
     "Argument list too long (os error 7)",
     "A value is too long to pass to `cvn`. Use a shorter project folder path or product name, "
     "then retry.",
     std::chrono::seconds(10)},
    {"InstallerToolKilledBySigkill",
     [](FakeMachine& m) { return streamed_with(m, "echo working; kill -9 $$"); }, false,
     "pipx was ended by signal 9 (SIGKILL)", std::nullopt, std::chrono::seconds(10)},
    {"DownloadServerStalls", stalled_download, false, "", std::nullopt, std::chrono::seconds(20)},
};

// Prints the case's name on a failure; the struct holds a std::function, which has no readable
// form.
void PrintTo(const FaultyTool& c, std::ostream* os) {
  *os << c.name;
}

class FaultyToolsSlow : public ::testing::TestWithParam<FaultyTool> {};

TEST_P(FaultyToolsSlow, AnswerWhatHappenedInBoundedTime) {
  const FaultyTool& c = GetParam();
  FakeMachine machine;
  const auto start = Clock::now();
  CommandResult result = c.run(machine);
  EXPECT_LT(Clock::now() - start, c.bound);
  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(result.stderr_text, c.stderr_text);
  EXPECT_EQ(result.hint, c.hint);
}

INSTANTIATE_TEST_SUITE_P(Tools, FaultyToolsSlow, ::testing::ValuesIn(kFaultyTools),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A machine whose install hangs in pipx: python3.12 answers (a `-m` fallback would note itself in
// HOME/pip.log), curl fails in a way that says nothing about the network (a write error), so the
// install goes on from git, and pipx links the command, leaves a helper running in its group and
// hangs. The helper's id, then pipx's own, go to HOME/helper.pid. Answers the temporary folder.
fs::path hang_install_in_pipx(FakeMachine& machine) {
  const fs::path tmp = machine.root() / "tmp";
  fs::create_directories(tmp);
  // Puts the install's work folder inside the fake machine, where the tests can look for
  // corvane-cli-install afterwards.
  machine.env().set("TMPDIR", tmp.string());
  machine.tool("python3.12", R"(case "$1" in
  --version) echo 'Python 3.12.1' ;;
  -c) exit 0 ;;
  -m) echo ran >> "$HOME/pip.log" ;;
  *) exit 1 ;;
esac)");
  machine.tool("curl", "exit 23");
  // The order matters: the link is made before any id is written, so a test that sees an id knows
  // the link is there. With -n an existing link is replaced itself, even if it points to a folder.
  // The final exec keeps the shell's id, so the second number stays that of the hanging process.
  machine.tool("pipx", R"(ln -sfn "$HOME/venvs/cvn" "$HOME/.local/bin/cvn"
sleep 300 & echo $! > "$HOME/helper.pid"
echo $$ >> "$HOME/helper.pid"
exec sleep 300)");
  return tmp;
}

struct CancelCase {
  const char* name;
  bool link_before;  // a cvn link from an earlier install is there when this one starts
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallCancelWithLink : public ::testing::TestWithParam<CancelCase> {};

// Starts an install that hangs in pipx, cancels it through the same dispatcher, and then checks
// the answer, the last event, the processes and the files left behind.
TEST_P(InstallCancelWithLink, EndsTheToolsProcessGroupAndLeavesNoNewLink) {
  FakeMachine machine;
  const fs::path tmp = hang_install_in_pipx(machine);
  const fs::path link = machine.user_bin() / "cvn";
  const fs::path earlier = machine.root() / "earlier-cvn";
  // Nothing is created at the target, so this link dangles. Later checks must look at the link
  // itself.
  if (GetParam().link_before)
    fs::create_symlink(earlier, link);

  Dispatcher dispatcher(machine.config());
  auto sink = std::make_shared<testing::RecordingSink>();
  std::promise<Answer> answered;
  const auto start = Clock::now();
  dispatcher.dispatch("install_cli", Json::object(), sink,
                      [&](Answer a) { answered.set_value(std::move(a)); });
  // The shell creates the file before it writes the number: wait for the whole line.
  const fs::path helper_pid = machine.home() / "helper.pid";
  ASSERT_TRUE(testing::eventually(
      [&] { return fs::exists(helper_pid) && testing::read_file(helper_pid).ends_with('\n'); }));
  // Without a link in place now, finding none after the cancel would prove nothing.
  ASSERT_TRUE(fs::is_symlink(link));
  ASSERT_EQ(fs::read_symlink(link), machine.home() / "venvs/cvn") << "pipx linked the command";

  // The cancel command answers for itself that the request was taken; the install's own answer
  // comes separately, through the promise.
  Answer cancel = dispatcher.dispatch_and_wait("cancel_install", Json::object(), sink);
  EXPECT_EQ(
      cancel.value,
      (OrderedJson{
          {"ok", true}, {"stdout", "Cancelling the install…"}, {"stderr", ""}, {"hint", nullptr}}));
  // Taking the future this late is fine: the promise keeps an answer that was set earlier.
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  OrderedJson result = future.get().value;
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["stderr"], "Install cancelled.");
  EXPECT_EQ(result["hint"], nullptr);
  EXPECT_EQ(result["outcome"], "cancelled");
  EXPECT_EQ(result["cause"], "cancelled");
  EXPECT_EQ(sink->events().back(), (ProgressEvent{"Failed", 0, "Install cancelled.", true}));

  // stoi stops at the newline, so a second line with pipx's own id does no harm.
  const pid_t helper = std::stoi(testing::read_file(helper_pid));  // the first line
  // The helper is a child of pipx, so ending pipx alone would leave it asleep for 300 s. The check
  // polls because its end may show a moment after the answer.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_has_ended(helper); }))
      << "the whole group is ended";
  EXPECT_FALSE(fs::exists(machine.home() / "pip.log")) << "no fallback after a cancel";
  EXPECT_FALSE(fs::exists(tmp / "corvane-cli-install")) << "the work folder is removed";
  // Asks only that a link is still there, not where it points, since pipx has replaced its target
  // in the meantime.
  if (GetParam().link_before) {
    EXPECT_TRUE(fs::is_symlink(link)) << "a link from before the install stays";
  } else {
    // symlink_status examines the link itself. A plain exists(link) would follow it to a target
    // that was never made and return false even if the link had been left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the half-made link is removed";
  }

  // With the install answered, a further cancel must be turned down and not reported as a success.
  Answer late = dispatcher.dispatch_and_wait("cancel_install", Json::object(), sink);
  EXPECT_EQ(late.value["ok"], false);
  EXPECT_EQ(late.value["stderr"], "No install is running.");
}

INSTANTIATE_TEST_SUITE_P(Links, InstallCancelWithLink,
                         ::testing::Values(CancelCase{"NoEarlierLink", false},
                                           CancelCase{"AnEarlierLink", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// True for an empty list as well, so callers first make sure that ids were recorded.
bool all_ended(const std::vector<pid_t>& pids) {
  return std::all_of(pids.begin(), pids.end(), testing::process_has_ended);
}

TEST(InstallCancel, EndsADiscoveryProbeThatNeverAnswers) {
  FakeMachine machine;
  const fs::path probes = machine.home() / "probes";
  // Every interpreter the discovery asks hangs after noting its id.
  for (const char* name : {"python3.12", "python3.13", "python3", "python"})
    machine.tool(name, "echo $$ >> \"$HOME/probes\"; exec sleep 300");
  Dispatcher dispatcher(machine.config());
  auto sink = std::make_shared<testing::RecordingSink>();
  std::promise<Answer> answered;
  dispatcher.dispatch("install_cli", Json::object(), sink,
                      [&](Answer a) { answered.set_value(std::move(a)); });
  // Waits for a complete line, which shows that a probe is running before the cancel is sent.
  ASSERT_TRUE(testing::eventually(
      [&] { return fs::exists(probes) && testing::read_file(probes).ends_with('\n'); }));

  const auto cancelled_at = Clock::now();
  dispatcher.dispatch_and_wait("cancel_install", Json::object(), sink);
  auto future = answered.get_future();
  // One second is far below the probe's own 15 s limit, so a timely answer shows that the probe
  // was ended and not waited out.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(1)), std::future_status::ready)
      << "the probe's 15 s limit was waited for";
  OrderedJson result = future.get().value;
  EXPECT_EQ(result["stderr"], "Install cancelled.");
  EXPECT_EQ(sink->events().back(), (ProgressEvent{"Failed", 0, "Install cancelled.", true}));
  // Read after the install has answered, so a probe started between the first note and the cancel
  // is included. Each noted id is still that of the sleeping process, because the script uses
  // exec.
  const std::vector<pid_t> started = testing::pids_in(probes);
  EXPECT_FALSE(started.empty());
  EXPECT_TRUE(testing::eventually([&] { return all_ended(started); }, std::chrono::seconds(1)));
  EXPECT_LT(Clock::now() - cancelled_at, std::chrono::seconds(2));
}

// SIGTERM, SIGINT and SIGHUP to the headless runner during an install: it stops as the Cancel
// button stops it, its tools' groups end, and the runner exits with 128 + the signal's number.
struct SignalCase {
  const char* name;
  int number;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class InstallSignals : public ::testing::TestWithParam<SignalCase> {};

// The install runs in a separate process, so the signal hits the runner and not the test program.
// The shell receives the dispatch binary as $0, writes down its id and turns into that binary with
// exec.
TEST_P(InstallSignals, EndTheInstallsGroupsAndExitWith128PlusTheSignal) {
  const int sig = GetParam().number;
  FakeMachine machine;
  const fs::path tmp = hang_install_in_pipx(machine);
  // The runner notes its id (exec keeps it) and its own outputs are not read here.
  Command runner{"/bin/sh",
                 {"-c", "echo $$ > \"$HOME/runner.pid\"; exec \"$0\" install_cli >/dev/null 2>&1",
                  CORVANE_DISPATCH_BIN}};
  for (const auto& entry : machine.dispatch_env()) {
    // Splits at the first equals sign, so a value may hold more of them: A=b=c gives A and b=c.
    const size_t eq = entry.find('=');
    runner.env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  const fs::path helper_pid = machine.home() / "helper.pid";
  const fs::path link = machine.user_bin() / "cvn";
  // The signaller thread writes these two and the test reads them after join, so they need no
  // lock.
  std::vector<pid_t> tools;
  bool linked = false;
  // run() blocks until the runner has exited, so the signal has to come from another thread.
  std::thread signaller([&] {
    // Two ids mean that pipx has made its link and started the helper. If they never appear, no
    // signal is sent, tools stays empty, and the size check after the join reports it.
    if (!testing::eventually([&] { return testing::pids_in(helper_pid).size() == 2; }))
      return;
    tools = testing::pids_in(helper_pid);
    linked = fs::is_symlink(link);
    // The id file is written before the runner starts, so it exists by the time any tool does.
    kill(testing::pids_in(machine.home() / "runner.pid").at(0), sig);
  });
  RunOptions options;
  // A backstop for a runner that ignores the signal; timed_out is checked below so that such an
  // end does not pass.
  options.time_limit = std::chrono::seconds(30);
  const RunOutcome run = corvane::run(runner, options);
  signaller.join();
  ASSERT_EQ(tools.size(), 2u) << "pipx did not start";
  ASSERT_TRUE(linked) << "pipx linked the command before the signal";
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_FALSE(run.timed_out);
  // The runner must exit by itself with this code and not die of the signal: 15 gives 143, 2 gives
  // 130 and 1 gives 129.
  EXPECT_EQ(run.status.describe(), "exit status: " + std::to_string(128 + sig));
  EXPECT_TRUE(testing::eventually([&] { return all_ended(tools); }, std::chrono::seconds(1)));
  EXPECT_FALSE(fs::exists(machine.home() / "pip.log")) << "no fallback after a signal";
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the half-made link is removed";
  EXPECT_FALSE(fs::exists(tmp / "corvane-cli-install")) << "the work folder is removed";
}

INSTANTIATE_TEST_SUITE_P(Signals, InstallSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
