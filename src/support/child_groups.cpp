/*
 * Ends the process groups led by this process's children. The list of children is narrowed to
 * groups worth signalling, those get SIGTERM, a short polling loop gives them the grace period,
 * and survivors get SIGKILL.
 */
#include "support/child_groups.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "support/platform.h"

namespace corvane {
namespace {

// Signal 0 delivers nothing and only tests for existence; EPERM means the group exists but may not
// be signalled, so it counts as alive.
bool group_alive(pid_t group) {
  return ::kill(-group, 0) == 0 || errno == EPERM;
}

}  // namespace

int end_child_process_groups(std::chrono::milliseconds grace) {
  const pid_t own = getpgrp();
  std::vector<pid_t> groups;
  for (const ChildProcess& child : child_processes()) {
    // Signalling the app's own group would hit the app itself.
    if (child.group == child.pid && child.group != own)
      groups.push_back(child.group);
  }
  for (pid_t group : groups)
    ::kill(-group, SIGTERM);
  // A child that has ended stays in its group until the thread waiting for it reaps it.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::any_of(groups.begin(), groups.end(), group_alive) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t group : groups) {
    if (group_alive(group))
      ::kill(-group, SIGKILL);
  }
  return static_cast<int>(groups.size());
}

}  // namespace corvane
