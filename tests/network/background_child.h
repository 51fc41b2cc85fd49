// A server a test starts and keeps for its whole life: killed and reaped when the owner ends.
#pragma once

#include <optional>
#include <string>

#include "support/process.h"

namespace corvane::testing {

class BackgroundChild {
 public:
  enum class Stdout { kPipe, kInherit };

  // Starts `command` as the leader of a process group of its own, so the kill reaches whatever
  // it starts. Its stderr is this process's, so what it complains about shows in the test log.
  BackgroundChild(const Command& command, Stdout out);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  // Why it did not start; empty when it did.
  const std::string& start_error() const { return start_error_; }
  // Whether it has ended. It is left unreaped, for the destructor.
  bool exited() const;
  // Its stdout with Stdout::kPipe; -1 otherwise.
  int stdout_fd();

 private:
  std::optional<Child> child_;
  std::string start_error_;
};

}  // namespace corvane::testing
