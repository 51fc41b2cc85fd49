#include "support/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "test_support.h"

namespace corvane {
namespace {

Command shell(const std::string& script) {
  return Command{"/bin/sh", {"-c", script}};
}

TEST(Process, MissingProgramIsAStartFailureWithTheSystemText) {
  RunOutcome run = corvane::run(Command{"/nonexistent/tool", {}});
  EXPECT_EQ(run.state, RunOutcome::State::StartFailed);
  EXPECT_NE(run.error.find("No such file or directory"), std::string::npos);

  // A bare name is looked up on PATH, a different route from the absolute path above. Setting PATH
  // here keeps the lookup independent of the machine's own setting.
  Command bare{"surely-not-a-program-xyz", {}};
  bare.env.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(corvane::run(bare).state, RunOutcome::State::StartFailed);
}

TEST(Process, BareNamesResolveOnTheChildPath) {
  testing::TempDir dir;
  testing::write_script(dir.path() / "hello", "echo from-child-path");
  Command command{"hello", {}};
  // The first directory does not exist, so the search has to go on to the second one to find the
  // script.
  command.env.set("PATH", "/nonexistent:" + dir.path().string());
  RunOutcome run = corvane::run(command);
  ASSERT_EQ(run.state, RunOutcome::State::Exited);
  EXPECT_EQ(run.out, "from-child-path\n");
}

TEST(Process, DrainsBothPipesWhenStderrExceedsThePipeCapacityFirst) {
  // All 300000 bytes go to stderr before stdout gets anything, more than a default Linux pipe of
  // 65536 bytes holds. A reader that waited for the end of stdout first would block while the
  // child blocks on its full stderr.
  RunOutcome run = corvane::run(shell("head -c 300000 /dev/zero | tr '\\0' e >&2; echo done"));
  ASSERT_EQ(run.state, RunOutcome::State::Exited);
  EXPECT_EQ(run.err.size(), 300000u);
  EXPECT_EQ(run.out, "done\n");
}

TEST(Process, ExitCodesAndSignalsAreToldApart) {
  RunOutcome exited = corvane::run(shell("exit 3"));
  EXPECT_FALSE(exited.status.success());
  EXPECT_EQ(exited.status.describe(), "exit status: 3");
  // Inside the script, $$ is the shell's own id, so the shell itself dies of the signal instead of
  // reporting a status for some other process.
  RunOutcome killed = corvane::run(shell("kill -TERM $$"));
  EXPECT_TRUE(killed.status.signaled);
  EXPECT_EQ(killed.status.describe(), "signal: 15 (SIGTERM)");
}

RunOptions with_input(std::string_view input) {
  RunOptions options;
  options.input = input;
  return options;
}

// Without input the child sees end of file at once, otherwise cat would never return. The last
// script closes its standard input, so the feeding side may meet a pipe that nobody reads.
TEST(Process, StdinIsEmptyOrTheFedBytes) {
  EXPECT_EQ(corvane::run(shell("cat")).out, "");
  EXPECT_EQ(corvane::run(shell("cat"), with_input("n\n")).out, "n\n");
  // A child that never reads its input still completes.
  RunOutcome ignoring = corvane::run(shell("exec 0<&-; echo ok"), with_input("n\n"));
  EXPECT_EQ(ignoring.out, "ok\n");
}

TEST(Process, InputAndOutputEachBeyondAMebibyteComplete) {
  std::string input;
  // The loop stops at the first line that reaches 1572864 bytes, one and a half mebibytes.
  // Numbered lines make a lost or swapped piece visible when the echo is compared with the input.
  for (int i = 0; input.size() < 3 * 1024 * 1024 / 2; ++i)
    input += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* label;
    const char* script;
    size_t out_size;
    size_t err_size;
  } cases[] = {
      // Each side waits on the other: all input first, or all output first, would deadlock.
      {"echoes its input as it reads", "cat", input.size(), 0},
      {"echoes to both outputs", "tee /dev/stderr", input.size(), input.size()},
      {"writes all its output before it reads", "head -c 2000000 /dev/zero; cat >/dev/null",
       2000000, 0},
  };
  for (const auto& c : cases) {
    RunOptions options = with_input(input);
    // A deadlock then ends as a failed check after a minute instead of hanging the whole test run.
    options.time_limit = std::chrono::seconds(60);
    RunOutcome run = corvane::run(shell(c.script), options);
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << c.label;
    EXPECT_TRUE(run.status.success()) << c.label << ": " << run.status.describe();
    EXPECT_FALSE(run.timed_out) << c.label;
    EXPECT_EQ(run.out.size(), c.out_size) << c.label;
    EXPECT_EQ(run.err.size(), c.err_size) << c.label;
    // Only the scripts that echo have an output as long as the input; the one that writes 2000000
    // zero bytes is left out of the content check. Comparing inside EXPECT_TRUE keeps a failure
    // from printing both long strings.
    if (c.out_size == input.size()) {
      EXPECT_TRUE(run.out == input) << c.label;
    }
  }
}

TEST(Process, LinesAreHandedOverWholeFromBothStreams) {
  struct Case {
    const char* label;
    std::string script;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool redraws = false;  // carriage returns end lines too
  } cases[] = {
      {"a last line without a line feed", "printf 'a\\nbb\\n\\nc'", {"a", "bb", "", "c"}, {}},
      {"both streams", "echo one; echo two >&2; echo three", {"one", "three"}, {"two"}},
      {"a line written in pieces",
       "printf 'par'; sleep 0.1; printf 'ts\\nnext\\n'",
       {"parts", "next"},
       {}},
      {"a line longer than one read",
       "head -c 200000 /dev/zero | tr '\\0' x; echo; echo end",
       {std::string(200000, 'x'), "end"},
       {}},
      {"carriage returns stay inside lines unless asked",
       "printf 'a\\rb\\r\\nc\\n'",
       {"a\rb\r", "c"},
       {}},
      {"redraws end lines, a CR LF ends one",
       "printf '\\r 10%%\\r 20%%' >&2; sleep 0.1; printf '\\r100%%\\r\\n' >&2; echo done",
       {"done"},
       {"", " 10%", " 20%", "100%"},
       true},
      {"a CR LF split between two reads ends one line and an empty one",
       "printf 'x\\r'; sleep 0.1; printf '\\ny\\n'",
       {"x", "", "y"},
       {},
       true},
  };
  for (const auto& c : cases) {
    // Fresh vectors for each case keep lines of one script out of the next. The callback gets a
    // view, and emplace_back makes a string of its own from it.
    std::vector<std::string> out, err;
    RunOptions options;
    options.on_line = [&](OutputStream stream, std::string_view line) {
      (stream == OutputStream::Out ? out : err).emplace_back(line);
    };
    // With the flag set, "\r 10%\r 20%" yields an empty line and " 10%", while " 20%" waits for
    // the "\r" that opens the next write. The closing "\r\n" then ends "100%" once, because both
    // bytes are written together.
    options.carriage_return_ends_line = c.redraws;
    RunOutcome run = corvane::run(shell(c.script), options);
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << c.label;
    EXPECT_EQ(out, c.out) << c.label;
    EXPECT_EQ(err, c.err) << c.label;
    EXPECT_EQ(run.out, "") << c.label << ": lines are not collected as well";
  }
}

TEST(Process, ChildrenGetDefaultSigpipeBack) {
  // With SIGPIPE ignored (as in the host) `yes` would report write errors instead of ending.
  RunOutcome run = corvane::run(shell("yes | head -n 1"));
  EXPECT_EQ(run.out, "y\n");
  EXPECT_EQ(run.err, "");
}

TEST(Process, PipesAreNotInheritedByOtherChildren) {
  // A leaked write end would make the first child's reader wait for the second child's end.
  SpawnResult slow = spawn(shell("sleep 1"));
  ASSERT_TRUE(slow.child);
  const int pipe_ends[] = {slow.child->stdout_pipe().get(), slow.child->stderr_pipe().get()};
  // The second child tests each descriptor number through /dev/fd (both systems have it; a test
  // with stat opens nothing itself). Its own standard output shows the probe sees open ones.
  std::string probe = "for n in 1";
  for (int fd : pipe_ends)
    probe += " " + std::to_string(fd);
  probe += "; do [ -e /dev/fd/$n ] && echo $n; done; true";
  RunOutcome quick = corvane::run(shell(probe));
  ASSERT_EQ(quick.state, RunOutcome::State::Exited);
  EXPECT_EQ(quick.out, "1\n");
  slow.child->wait();
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, so a run of at least 300 ms never measures as less
// than 300 here.
milliseconds elapsed_since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Whether a process id is gone, waiting for its new parent to reap it (up to 10 s: a busy
// machine's init may take its time).
bool process_ends(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
      return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// One row of the table: a script, the limit it runs under, and the answer expected from it. An
// empty time_limit means that the run gets none.
struct FaultyTool {
  const char* label;
  const char* script;
  std::optional<milliseconds> time_limit;
  const char* out;  // what the answer holds
  const char* status;
  bool timed_out;
  // Set when a leftover process still holds the pipes after the grace, so reading stops before end
  // of file.
  bool cut_short;
  milliseconds at_most;  // the answer comes before this, though the tool's own sleeps are longer
};

TEST(ProcessFaults, FaultyToolsAnswerWithWhatTheyPrintedWithinBounds) {
  // The bounds are built from the library's own constant, so they move along when the grace is
  // changed.
  const milliseconds grace = kPipeGrace;
  const FaultyTool cases[] = {
      {"never exits, ended at its limit", "echo started; exec sleep 60", milliseconds(300),
       "started\n", "signal: 9 (SIGKILL)", true, false, milliseconds(5000)},
      {"never exits and its children neither", "echo started; sleep 60 & sleep 60",
       milliseconds(300), "started\n", "signal: 9 (SIGKILL)", true, false, milliseconds(5000)},
      {"exits leaving a background child on its pipes", "echo before; sleep 8 & echo after",
       std::nullopt, "before\nafter\n", "exit status: 0", false, true, grace + milliseconds(4000)},
      {"same within a time limit", "echo before; sleep 8 & echo after", milliseconds(30000),
       "before\nafter\n", "exit status: 0", false, true, grace + milliseconds(4000)},
      {"a background child that finishes within the grace is heard out",
       "(sleep 0.3; echo late) & echo early", std::nullopt, "early\nlate\n", "exit status: 0",
       false, false, grace + milliseconds(4000)},
      {"killed by a signal", "echo last; kill -KILL $$", std::nullopt, "last\n",
       "signal: 9 (SIGKILL)", false, false, milliseconds(3000)},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.time_limit = c.time_limit;
    const Clock::time_point start = Clock::now();
    RunOutcome run = corvane::run(shell(c.script), options);
    const milliseconds took = elapsed_since(start);
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << c.label;
    EXPECT_EQ(run.out, c.out) << c.label;
    EXPECT_EQ(run.status.describe(), c.status) << c.label;
    EXPECT_EQ(run.timed_out, c.timed_out) << c.label;
    EXPECT_EQ(run.output_cut_short, c.cut_short) << c.label;
    EXPECT_FALSE(run.cancelled) << c.label;
    EXPECT_LT(took, c.at_most) << c.label;
    // One case has a limit of 30 seconds but answers long before it, so the lower bound applies
    // only to runs that really timed out.
    if (c.time_limit && c.timed_out) {
      EXPECT_GE(took, *c.time_limit) << c.label;
    }
    // Giving up on the pipes before the grace has passed would lose output such as "late" in the
    // case that finishes in time.
    if (c.cut_short) {
      EXPECT_GE(took, grace) << c.label;
    }
  }
}

TEST(ProcessFaults, TheLimitEndsTheWholeProcessGroup) {
  RunOptions options;
  // Long enough for a shell on a busy machine to report its child before the limit passes.
  options.time_limit = milliseconds(2000);
  // The background sleep reports its id, then the tool hangs in the foreground.
  RunOutcome run = corvane::run(shell("sleep 60 & echo $!; sleep 60"), options);
  ASSERT_TRUE(run.timed_out);
  pid_t background = static_cast<pid_t>(std::stol(run.out));
  EXPECT_TRUE(process_ends(background));
}

TEST(ProcessFaults, CancelEndsTheRunAndItsGroupAtOnce) {
  struct Case {
    const char* label;
    const char* script;
    bool raise_parent;   // the install's signal rather than the step's own
    bool killed;         // the child was still running and got SIGKILL
    int raise_after_ms;  // after the shell reported its background child
  } cases[] = {
      {"a running child", "sleep 60 & echo $!; sleep 60", false, true, 300},
      {"through the parent signal", "sleep 60 & echo $!; sleep 60", true, true, 300},
      // The child has exited (a busy machine is given time for that); what it left behind holds
      // the pipes, and the grace is not waited.
      {"a child in its pipe grace", "sleep 60 & echo $!", false, false, 2000},
  };
  for (const auto& c : cases) {
    StopSignal install;
    StopSignal step(&install);
    // The cancel rises a while after the shell has reported its background child, however long
    // a busy machine took to start it.
    std::promise<pid_t> reported;
    std::future<pid_t> background = reported.get_future();
    RunOptions options;
    options.cancel = &step;
    options.pipe_grace = std::chrono::seconds(30);
    options.on_line = [&, told = false](OutputStream, std::string_view line) mutable {
      if (!told)
        reported.set_value(static_cast<pid_t>(std::stol(std::string(line))));
      told = true;
    };
    Clock::time_point raised_at;
    std::thread canceller([&] {
      background.wait_for(std::chrono::seconds(10));
      std::this_thread::sleep_for(milliseconds(c.raise_after_ms));
      raised_at = Clock::now();
      (c.raise_parent ? install : step).raise();
    });
    RunOutcome run = corvane::run(shell(c.script), options);
    canceller.join();
    const milliseconds took = elapsed_since(raised_at);
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << c.label;
    EXPECT_EQ(run.cancelled, c.killed) << c.label;
    EXPECT_EQ(run.status.signaled, c.killed) << c.label;
    EXPECT_FALSE(run.timed_out) << c.label;
    // Far less than the 30 s grace and the 60 s sleep, so only an answer at once passes.
    EXPECT_LT(took, milliseconds(5000)) << c.label;
    const pid_t child = background.get();
    if (c.killed) {
      EXPECT_TRUE(process_ends(child)) << c.label;
    } else {
      kill(child, SIGKILL);
    }
  }
}

TEST(ProcessFaults, NothingStartsOnceTheCancelHasRisen) {
  testing::TempDir dir;
  const auto mark = dir.path() / "started";
  StopSignal install;
  StopSignal step(&install);
  // Only the parent is raised, yet step has to report it, and run has to see it before starting
  // anything. The absent mark file proves that the script never ran.
  install.raise();
  EXPECT_TRUE(step.raised());
  RunOptions options;
  options.cancel = &step;
  RunOutcome run = corvane::run(shell("touch '" + mark.string() + "'"), options);
  EXPECT_EQ(run.state, RunOutcome::State::StartFailed);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

// A child reaped behind the Child's back (say, by a library's SIGCHLD handler) is a failed wait
// that keeps its errno, answered again without waiting.
TEST(ProcessFaults, AWaitThatFindsNoChildSaysWhy) {
  SpawnResult started = spawn(shell("exit 0"));
  ASSERT_TRUE(started.child);
  Child& child = *started.child;
  int raw = 0;
  ASSERT_EQ(waitpid(child.pid(), &raw, 0), child.pid());
  EXPECT_EQ(child.wait(), std::nullopt);
  EXPECT_EQ(child.wait_error(), ECHILD);
  EXPECT_EQ(child.wait(), std::nullopt);
  EXPECT_EQ(child.wait_error(), ECHILD);
}

TEST(ProcessFaults, ChildLeadsItsOwnGroupOnlyWhenAsked) {
  for (bool own_group : {false, true}) {
    SpawnOptions options;
    options.new_process_group = own_group;
    SpawnResult started = spawn(shell("sleep 60"), options);
    ASSERT_TRUE(started.child);
    Child& child = *started.child;
    EXPECT_GT(child.pid(), 0);
    EXPECT_EQ(getpgid(child.pid()) == child.pid(), own_group);
    EXPECT_EQ(kill(child.pid(), 0), 0) << "still running";
    child.kill_process_group(SIGTERM);
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->describe(), "signal: 15 (SIGTERM)");
    // Once reaped, the id is no longer ours to signal, and waiting again answers the same.
    child.kill_process_group(SIGKILL);
    EXPECT_EQ(child.wait()->describe(), "signal: 15 (SIGTERM)");
  }
}

}  // namespace
}  // namespace corvane
