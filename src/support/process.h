// Child processes for a host that embeds a web engine: posix_spawn (never fork), close-on-exec
// pipes, default signal dispositions in the child, and every child reaped exactly once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environ.h"
#include "support/run_observer.h"
#include "support/thread_keeper.h"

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
  // The signal's name ("SIGKILL"); nullptr when the child was not ended by a signal or the
  // signal has no name here.
  const char* signal_name() const;
  // For people only, never read back: "exit status: N" or "signal: N (SIGNAME)".
  std::string describe() const;
};

// "SIGKILL" for 9; nothing for a number the table does not name.
const char* signal_name(int signal);

enum class StdinMode { Null, Pipe, Inherit };
enum class OutputMode { Pipe, Inherit };

struct SpawnOptions {
  StdinMode in = StdinMode::Null;
  OutputMode out = OutputMode::Pipe;
  OutputMode err = OutputMode::Pipe;
  // The child leads a process group of its own, so it can be ended with everything it started
  // (every run() child does).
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

  // Waits for the child once: how it ended, or nullopt when the wait failed (wait_error()
  // says why). Later calls give the same answer without waiting again.
  std::optional<ExitStatus> wait();
  // The errno of a failed wait; 0 while none failed.
  int wait_error() const { return wait_error_; }

  // Gives the child up without waiting for it: it is never signalled or waited for here again.
  void let_go();

  // Sends `signal` to the child's process group when it leads one (SpawnOptions), else to the
  // child alone. Does nothing once the child has been waited for: its id may belong to another
  // process by then. Call it from the thread that waits for the child, never from another: only
  // there is it known not to have been reaped in the meantime.
  void kill_process_group(int signal);

 private:
  friend SpawnResult spawn(const Command&, const SpawnOptions&);
  Child() = default;
  void record(int raw_status);

  pid_t pid_ = -1;
  bool group_leader_ = false;
  std::atomic<bool> reaped_{false};
  std::optional<ExitStatus> status_;
  int wait_error_ = 0;
  UniqueFd stdin_, stdout_, stderr_;
};

struct SpawnResult {
  std::optional<Child> child;
  std::string error;     // the operating system's text when the start failed
  int error_number = 0;  // and its errno
};

SpawnResult spawn(const Command& command, const SpawnOptions& options = {});

// The program a spawn would start: `program` itself when it holds a slash, else the first
// executable regular file of that name in an absolute folder of `path_list` (colon-separated;
// empty and relative entries are skipped), else nullopt. The one way a program is looked up.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::string& path_list);
// The program resolve_program passed over: the first executable regular file of that name that
// an empty or relative entry of `path_list` reaches from the working directory ("./cvn"). Never
// to be started; only to say why a program the user's shell finds was not taken.
std::optional<std::string> program_in_relative_entry(const std::string& program,
                                                     const std::string& path_list);

// A flag raised once that runs poll together with their pipes: once raised, fd() polls
// readable for ever. A signal made with a parent counts as raised once the parent is, so one
// step of an install (say, the probes of a discovery) can be stopped on its own while the
// install's cancel still reaches it.
class StopSignal {
 public:
  explicit StopSignal(const StopSignal* parent = nullptr);
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Any thread; async-signal-safe apart from the first call's atomic exchange, which is.
  void raise();
  bool raised() const;
  int fd() const { return read_end_.get(); }
  const StopSignal* parent() const { return parent_; }

 private:
  const StopSignal* parent_;
  std::atomic<bool> raised_{false};
  UniqueFd read_end_, write_end_;
};

// How long output pipes may stay open after the child they belong to has exited: a background
// child of a tool can hold them for as long as it lives, and the tool's answer must not wait.
inline constexpr std::chrono::milliseconds kPipeGrace{2000};

// How much of each output stream a run keeps in memory: a command's answer, and a probe's (a
// version or a path is short; a tool that prints megabytes there is broken).
inline constexpr size_t kCommandOutputCap = 4 * 1024 * 1024;
inline constexpr size_t kProbeOutputCap = 64 * 1024;

enum class OutputStream { Out, Err };

// The outcome of one run.
struct RunOutcome {
  enum class State { StartFailed, WaitFailed, Exited };
  State state = State::StartFailed;
  std::string error;     // operating-system text for StartFailed / WaitFailed
  int error_number = 0;  // the errno behind `error` when the start or the wait failed, else 0
  ExitStatus status;
  std::string out;         // raw bytes, at most `keep_bytes` (empty with `on_line`)
  std::string err;         // raw bytes, at most `keep_bytes` (empty with `on_line`)
  size_t out_dropped = 0;  // bytes past the cap: counted, not kept
  size_t err_dropped = 0;
  bool timed_out = false;         // ended with its process group at the time limit
  bool cancelled = false;         // ended with its process group when the cancel signal rose
  bool output_cut_short = false;  // a process the child left behind still held the pipes

  bool exited() const { return state == State::Exited; }
};

struct RunOptions {
  // Without input the child's stdin is /dev/null; with it the bytes are written as the child
  // takes them, between reads of its output, then the pipe is closed.
  std::optional<std::string_view> input;
  // The whole process group is killed when the limit passes or the signal (or a parent of it)
  // rises.
  std::optional<std::chrono::milliseconds> time_limit;
  const StopSignal* cancel = nullptr;
  // With a callback, output is handed over line by line (without its line end; a last line
  // without one too; a line longer than kLongestLine in pieces), in the order it was read,
  // instead of being collected. The view is valid for the call only. The observer then hears
  // only what the callback tells it: the callback knows which lines count.
  std::function<void(OutputStream, std::string_view)> on_line;
  // A carriage return ends a line too (one directly before a line feed ends it with it): a tool
  // that redraws its progress in place writes no line feed until it is done.
  bool carriage_return_ends_line = false;
  // Without a callback, at most this many bytes of each stream are kept (0: all); past them the
  // pipe is closed, so a child that keeps writing ends on its broken pipe instead of filling
  // memory. A stream that reached the cap holds one byte more than it, to tell it from one that
  // ended there.
  std::size_t max_collected_bytes = 0;
  std::chrono::milliseconds pipe_grace = kPipeGrace;
  // What the child left running in its group is ended with it.
  bool end_leftovers = false;
  // Collected output beyond this many bytes per stream is counted and dropped.
  size_t keep_bytes = kCommandOutputCap;
  // Hears the start (with `stage`), each line (decoded, trimmed at the end, never empty; with
  // `on_line`, only what the callback passes on) and the end.
  RunObserver* observer = nullptr;
  std::string_view stage;
};

// The longest line handed to a line callback or an observer in one piece.
inline constexpr size_t kLongestLine = 1024 * 1024;

// Starts `command` as the leader of a process group of its own (so a tool and whatever it starts
// end together, on a limit, a cancel or when the app ends) and runs it to its end on the calling
// thread: one poll loop over its output, its input, the cancel signal and its exit. Signals go to
// the group only from this loop, before the child is reaped, so never to a reused id. Once the
// cancel signal has risen nothing is started: the answer is StartFailed with `cancelled` set.
// The only way the host runs a child that it waits for.
RunOutcome run(const Command& command, const RunOptions& options = {});

// The line that stands for output a run did not keep: "… N more bytes not shown".
std::string not_shown_line(size_t dropped_bytes);

// How long an answer waits to hear that an opener failed.
inline constexpr std::chrono::milliseconds kOpenerAnswerWait{1000};

// Children whose end nobody waits for: openers, which may be the browser or the file manager
// itself and stay for as long as the user keeps it, so they are never ended by the host. Each is
// reaped on a thread of its own when it ends; those still running when this goes away are let
// go (the system reaps them once the host has exited).
class BackgroundRuns {
 public:
  BackgroundRuns() = default;
  ~BackgroundRuns();
  BackgroundRuns(const BackgroundRuns&) = delete;
  BackgroundRuns& operator=(const BackgroundRuns&) = delete;

  // Starts `command` (standard streams inherited from the host, nothing collected) and waits at
  // most `answer_within` for it to end. The answer: StartFailed, Exited when it ended in that
  // time, else WaitFailed with an empty error: still running, let go.
  RunOutcome start(const Command& command,
                   std::chrono::milliseconds answer_within = std::chrono::milliseconds(0));

 private:
  StopSignal stop_;
  ThreadKeeper threads_;  // last: joined before the signal goes
};

std::string os_error_text(int error_number);

}  // namespace corvane
