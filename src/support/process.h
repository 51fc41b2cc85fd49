// Child processes for a host that embeds a web engine: posix_spawn (never fork), close-on-exec
// pipes, default signal dispositions in the child, and every child reaped exactly once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
  EnvBlock env = EnvBlock::for_children();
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
  // The child leads a process group of its own, so it can be ended with everything it started.
  bool new_process_group = false;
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

  // The child's process id; -1 once it has been waited for.
  pid_t pid() const { return reaped_ ? -1 : pid_; }

  // Waits for the child once; on failure returns nullopt and sets `error`. Later calls give the
  // same answer without waiting again.
  std::optional<ExitStatus> wait(std::string* error);

  // Reaps the child when it has ended, without blocking: true once it has ended (or cannot be
  // waited for), after which wait() answers at once.
  bool has_exited();

  // Sends `signal` to the child's process group when it leads one (SpawnOptions), else to the
  // child alone. Does nothing once the child has been waited for: its id may belong to another
  // process by then. Safe to call from another thread while the owner waits.
  void kill_process_group(int signal);

 private:
  friend SpawnResult spawn(const Command&, const SpawnOptions&);
  Child() = default;
  void record(int raw_status);

  pid_t pid_ = -1;
  bool group_leader_ = false;
  std::atomic<bool> reaped_{false};
  std::optional<ExitStatus> status_;
  std::string wait_error_;
  UniqueFd stdin_, stdout_, stderr_;
};

struct SpawnResult {
  std::optional<Child> child;
  std::string error;     // the operating system's text when the start failed
  int error_number = 0;  // and its errno
};

SpawnResult spawn(const Command& command, const SpawnOptions& options = {});

// The program a spawn would start: `program` itself when it holds a slash, else the first
// executable regular file of that name on `path_list` (colon-separated), else nullopt.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::string& path_list);

// A flag raised once that threads can wait on together with their pipes: once raised, fd()
// polls readable for ever.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  bool raised() const { return raised_.load(); }
  int fd() const { return read_end_.get(); }

 private:
  std::atomic<bool> raised_{false};
  UniqueFd read_end_, write_end_;
};

// How long output pipes may stay open after the child they belong to has exited: a background
// child of a tool can hold them for as long as it lives, and the tool's answer must not wait.
inline constexpr std::chrono::milliseconds kPipeGrace{2000};

// Output readers on their own threads, for a run whose starter waits for the child itself: after
// the child has exited, the readers get a grace to reach the end of their pipes, then stop with
// what they have read.
class PipeReaders {
 public:
  PipeReaders() = default;
  PipeReaders(const PipeReaders&) = delete;
  PipeReaders& operator=(const PipeReaders&) = delete;

  // For a reader thread: what `fd` offers, blocking until there is some. 0 at the end of the pipe,
  // and also once the readers were told to stop and nothing more is buffered; -1 on an error.
  ssize_t read(int fd, char* buffer, size_t size);
  // A reader thread was started (called by the starter) or has finished (called by the reader).
  void started();
  void finished();
  // Waits until every started reader has finished, at most `grace`, then tells them to stop.
  void finish_within(std::chrono::milliseconds grace);

 private:
  StopSignal stop_;
  std::mutex mutex_;
  std::condition_variable all_done_;
  int running_ = 0;
};

// A run to completion with both outputs captured (read concurrently, so no pipe can stall).
struct RunOutcome {
  enum class State { StartFailed, WaitFailed, Exited };
  State state = State::StartFailed;
  std::string error;     // operating-system text for StartFailed / WaitFailed
  int error_number = 0;  // the errno behind `error` when the start failed, else 0
  ExitStatus status;
  std::string out;                // raw bytes
  std::string err;                // raw bytes
  bool timed_out = false;         // ended with its process group at the time limit
  bool cancelled = false;         // ended with its process group when the cancel signal rose
  bool output_cut_short = false;  // a process the child left behind still held the pipes
};

struct RunOptions {
  // Without input the child's stdin is /dev/null; with it the bytes are written, then closed.
  std::optional<std::string_view> input;
  // With a limit or a cancel signal the child leads its own process group, and the whole group
  // is killed when the limit passes or the signal rises.
  std::optional<std::chrono::milliseconds> time_limit;
  const StopSignal* cancel = nullptr;
  std::chrono::milliseconds pipe_grace = kPipeGrace;
};

RunOutcome run_to_completion(const Command& command, const RunOptions& options);
RunOutcome run_to_completion(const Command& command,
                             std::optional<std::string_view> input = std::nullopt);

std::string os_error_text(int error_number);

}  // namespace corvane
