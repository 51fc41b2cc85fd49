#include "support/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "test_support.h"

namespace corvane {
namespace {

Command shell(const std::string& script) {
  return Command{"/bin/sh", {"-c", script}};
}

TEST(Process, MissingProgramIsAStartFailureWithTheSystemText) {
  RunOutcome run = run_to_completion(Command{"/nonexistent/tool", {}});
  EXPECT_EQ(run.state, RunOutcome::State::StartFailed);
  EXPECT_NE(run.error.find("No such file or directory"), std::string::npos);

  Command bare{"surely-not-a-program-xyz", {}};
  bare.env.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(run_to_completion(bare).state, RunOutcome::State::StartFailed);
}

TEST(Process, BareNamesResolveOnTheChildPath) {
  testing::TempDir dir;
  testing::write_script(dir.path() / "hello", "echo from-child-path");
  Command command{"hello", {}};
  command.env.set("PATH", "/nonexistent:" + dir.path().string());
  RunOutcome run = run_to_completion(command);
  ASSERT_EQ(run.state, RunOutcome::State::Exited);
  EXPECT_EQ(run.out, "from-child-path\n");
}

TEST(Process, DrainsBothPipesWhenStderrExceedsThePipeCapacityFirst) {
  RunOutcome run = run_to_completion(shell("head -c 300000 /dev/zero | tr '\\0' e >&2; echo done"));
  ASSERT_EQ(run.state, RunOutcome::State::Exited);
  EXPECT_EQ(run.err.size(), 300000u);
  EXPECT_EQ(run.out, "done\n");
}

TEST(Process, ExitCodesAndSignalsAreToldApart) {
  RunOutcome exited = run_to_completion(shell("exit 3"));
  EXPECT_FALSE(exited.status.success());
  EXPECT_EQ(exited.status.describe(), "exit status: 3");
  RunOutcome killed = run_to_completion(shell("kill -TERM $$"));
  EXPECT_TRUE(killed.status.signaled);
  EXPECT_EQ(killed.status.describe(), "signal: 15 (SIGTERM)");
}

TEST(Process, StdinIsEmptyOrTheFedBytes) {
  EXPECT_EQ(run_to_completion(shell("cat")).out, "");
  EXPECT_EQ(run_to_completion(shell("cat"), std::string_view("n\n")).out, "n\n");
  // A child that never reads its input still completes.
  RunOutcome ignoring = run_to_completion(shell("exec 0<&-; echo ok"), std::string_view("n\n"));
  EXPECT_EQ(ignoring.out, "ok\n");
}

TEST(Process, ChildrenGetDefaultSigpipeBack) {
  // With SIGPIPE ignored (as in the host) `yes` would report write errors instead of ending.
  RunOutcome run = run_to_completion(shell("yes | head -n 1"));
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
  RunOutcome quick = run_to_completion(shell(probe));
  ASSERT_EQ(quick.state, RunOutcome::State::Exited);
  EXPECT_EQ(quick.out, "1\n");
  std::string error;
  slow.child->wait(&error);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds elapsed_since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Whether a process id is gone, waiting a little for its new parent to reap it.
bool process_ends(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
      return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

struct FaultyTool {
  const char* label;
  const char* script;
  std::optional<milliseconds> time_limit;
  const char* out;  // what the answer holds
  const char* status;
  bool timed_out;
  bool cut_short;
  milliseconds at_most;  // the answer comes before this, though the tool's own sleeps are longer
};

TEST(ProcessFaults, FaultyToolsAnswerWithWhatTheyPrintedWithinBounds) {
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
    RunOutcome run = run_to_completion(shell(c.script), options);
    const milliseconds took = elapsed_since(start);
    ASSERT_EQ(run.state, RunOutcome::State::Exited) << c.label;
    EXPECT_EQ(run.out, c.out) << c.label;
    EXPECT_EQ(run.status.describe(), c.status) << c.label;
    EXPECT_EQ(run.timed_out, c.timed_out) << c.label;
    EXPECT_EQ(run.output_cut_short, c.cut_short) << c.label;
    EXPECT_FALSE(run.cancelled) << c.label;
    EXPECT_LT(took, c.at_most) << c.label;
    if (c.time_limit && c.timed_out) {
      EXPECT_GE(took, *c.time_limit) << c.label;
    }
    if (c.cut_short) {
      EXPECT_GE(took, grace) << c.label;
    }
  }
}

TEST(ProcessFaults, TheLimitEndsTheWholeProcessGroup) {
  RunOptions options;
  options.time_limit = milliseconds(300);
  // The background sleep reports its id, then the tool hangs in the foreground.
  RunOutcome run = run_to_completion(shell("sleep 60 & echo $!; sleep 60"), options);
  ASSERT_TRUE(run.timed_out);
  pid_t background = static_cast<pid_t>(std::stol(run.out));
  EXPECT_TRUE(process_ends(background));
}

TEST(ProcessFaults, CancelEndsARunningChildAndItsGroup) {
  StopSignal cancel;
  RunOptions options;
  options.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(200));
    cancel.raise();
  });
  const Clock::time_point start = Clock::now();
  RunOutcome run = run_to_completion(shell("sleep 60"), options);
  canceller.join();
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.status.signaled);
  EXPECT_LT(elapsed_since(start), milliseconds(5000));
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
    EXPECT_FALSE(child.has_exited());
    child.kill_process_group(SIGTERM);
    std::string error;
    auto status = child.wait(&error);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->describe(), "signal: 15 (SIGTERM)");
    // Once reaped, the id is no longer ours to signal, and waiting again answers the same.
    child.kill_process_group(SIGKILL);
    EXPECT_TRUE(child.has_exited());
    EXPECT_EQ(child.wait(&error)->describe(), "signal: 15 (SIGTERM)");
  }
}

}  // namespace
}  // namespace corvane
