// Child processes for a host that embeds a web engine: posix_spawn (never fork), close-on-exec
// pipes, default signal dispositions in the child, and every child reaped exactly once.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environ.h"

namespace corvane {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What to start. A bare program name is resolved on the PATH of `env`, the child's own.
struct Command {
  std::string program;
  std::vector<std::string> args;
  EnvBlock env = EnvBlock::current();
};

struct ExitStatus {
  bool signaled = false;
  int value = 0;  // exit code, or signal number when signaled

  bool success() const { return !signaled && value == 0; }
  // "exit status: N" or "signal: N (SIGNAME)".
  std::string describe() const;
};

enum class StdinMode { Null, Pipe, Inherit };
enum class OutputMode { Pipe, Inherit };

struct SpawnOptions {
  StdinMode in = StdinMode::Null;
  OutputMode out = OutputMode::Pipe;
  OutputMode err = OutputMode::Pipe;
  bool new_process_group = false;  // the child leads a process group of its own
};

struct SpawnResult;

// A started child. The destructor reaps a child nobody waited for (blocking until it ends).
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  // Waits for the child once; on failure returns nullopt and sets `error`.
  std::optional<ExitStatus> wait(std::string* error);

  // The child's process id; -1 once it has been waited for.
  pid_t pid() const { return pid_; }
  // Sends `signal` to the process group the child leads (started with new_process_group), so
  // the tools it started get it too. Nothing once the child has been waited for.
  void kill_process_group(int signal);

 private:
  friend SpawnResult spawn(const Command&, const SpawnOptions&);
  Child() = default;
  pid_t pid_ = -1;
  UniqueFd stdin_, stdout_, stderr_;
};

struct SpawnResult {
  std::optional<Child> child;
  std::string error;  // the operating system's text when the start failed
};

SpawnResult spawn(const Command& command, const SpawnOptions& options = {});

// The program a spawn would start: `program` itself when it holds a slash, else the first
// executable regular file of that name on `path_list` (colon-separated), else nullopt.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::string& path_list);

// A run to completion with both outputs captured (read concurrently, so no pipe can stall).
struct RunOutcome {
  enum class State { StartFailed, WaitFailed, Exited };
  State state = State::StartFailed;
  std::string error;  // operating-system text for StartFailed / WaitFailed
  ExitStatus status;
  std::string out;  // raw bytes
  std::string err;  // raw bytes
};

// Without `input` the child's stdin is /dev/null; with it the bytes are written, then closed.
RunOutcome run_to_completion(const Command& command,
                             std::optional<std::string_view> input = std::nullopt);

std::string os_error_text(int error_number);

}  // namespace corvane
