/*
 * Checks that a spawned child leads a process group of its own only on request, and that a signal
 * to that group also ends what the child started. The scripts run through /bin/sh, and a
 * grandchild's id comes back over the child's stdout. Since the test cannot wait for a grandchild,
 * it polls the process table until that id is gone or a zombie.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/process.h"

namespace corvane {
namespace {

// Gone, or a zombie nobody reaps yet (an orphan waits for the machine's init to reap it).
bool ended(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the id exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH)
    return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The name in parentheses may itself hold spaces or a ')', so the last ')' counts. In "123
  // (sleep) Z 1" it is at index 10 and the state at 12.
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && text.size() > name_end + 2 && text[name_end + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

SpawnResult start(const std::string& script, bool own_group) {
  SpawnOptions options;
  options.new_process_group = own_group;
  return spawn(Command{"/bin/sh", {"-c", script}}, options);
}

// The first line the child printed.
std::string first_line(Child& child) {
  std::string line;
  char c;
  // Reading single bytes leaves whatever follows the line feed in the pipe; end of file or an
  // error ends the line too.
  while (read(child.stdout_pipe().get(), &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

TEST(ProcessGroup, AChildLeadsItsOwnGroupOnlyWhenAsked) {
  for (bool own_group : {true, false}) {
    SpawnResult started = start("exec sleep 30", own_group);
    ASSERT_TRUE(started.child) << started.error;
    Child& child = *started.child;
    EXPECT_EQ(getpgid(child.pid()), own_group ? child.pid() : getpgrp()) << own_group;
    ::kill(child.pid(), SIGKILL);
    ASSERT_TRUE(child.wait()) << os_error_text(child.wait_error());
  }
}

TEST(ProcessGroup, KillingTheGroupReachesWhatTheChildStarted) {
  SpawnResult started = start("sleep 30 & echo $!; wait", true);
  ASSERT_TRUE(started.child) << started.error;
  Child& child = *started.child;
  // Having the id proves the background sleep was started before the group is signalled.
  const pid_t grandchild = std::stoi(first_line(child));
  child.kill_process_group(SIGTERM);
  auto status = child.wait();
  ASSERT_TRUE(status) << os_error_text(child.wait_error());
  EXPECT_TRUE(status->signaled);
  EXPECT_EQ(status->value, SIGTERM);
  EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace corvane
