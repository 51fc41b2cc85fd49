// Asking the login shell for `cvn` ends what its start-up files left running.
#include "installer/login_shell.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(LoginShell, EndsWhatItsStartupFilesLeftRunning) {
  testing::TempDir dir;
  const fs::path pid_file = dir.path() / "leftover.pid";
  const fs::path shell = dir.path() / "login-sh";
  // A start-up file that starts an agent in the background, which keeps the pipes open.
  testing::write_file(shell, "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file.string() +
                                 "'\necho /home/u/.local/bin/cvn\n");
  fs::permissions(shell, fs::perms::owner_all);

  const auto start = std::chrono::steady_clock::now();
  const LoginLookup lookup = ask_login_shell(shell.string(), std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
      << "the shell's own end counts, not its leftover's";
  EXPECT_EQ(lookup.answer, LoginLookup::Answer::kFound) << lookup.problem;
  EXPECT_EQ(lookup.found_at, "/home/u/.local/bin/cvn");

  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t leftover = std::stoi(testing::read_file(pid_file));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!testing::process_has_ended(leftover) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool ended = testing::process_has_ended(leftover);
  if (!ended)
    kill(leftover, SIGKILL);
  EXPECT_TRUE(ended) << "the background program still runs";
}

}  // namespace
}  // namespace corvane
