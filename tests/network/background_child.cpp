/*
 * Spawns a test's server in its own process group, lets the test poll it without reaping, and on
 * destruction kills the group before reaping the leader.
 */
#include "background_child.h"

#include <signal.h>
#include <sys/wait.h>

namespace corvane::testing {

BackgroundChild::BackgroundChild(const Command& command, Stdout out) {
  SpawnOptions options;
  options.out = out == Stdout::kPipe ? OutputMode::Pipe : OutputMode::Inherit;
  options.err = OutputMode::Inherit;
  options.new_process_group = true;
  SpawnResult started = spawn(command, options);
  if (started.child) {
    child_.emplace(std::move(*started.child));
  } else {
    start_error_ = command.program + ": " + started.error;
  }
}

BackgroundChild::~BackgroundChild() {
  if (!child_)
    return;
  // Nothing is lost with SIGKILL: the servers write their logs as they go.
  child_->kill_process_group(SIGKILL);
  // Reaps the leader only after the group was signalled, since its pid names the group.
  child_->wait();
}

bool BackgroundChild::exited() const {
  if (!child_ || child_->pid() <= 0)
    return true;
  siginfo_t info{};
  // WNOWAIT keeps an ended child's pid from being reused; while it still runs, WNOHANG returns 0
  // and si_pid stays 0.
  if (waitid(P_PID, static_cast<id_t>(child_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return true;
  return info.si_pid != 0;
}

int BackgroundChild::stdout_fd() {
  return child_ ? child_->stdout_pipe().get() : -1;
}

}  // namespace corvane::testing
