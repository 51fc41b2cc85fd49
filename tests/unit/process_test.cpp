#include "support/process.h"

#include <gtest/gtest.h>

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
