#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "support/platform.h"

namespace corvane {
namespace {

const short kExtraSpawnFlags = extra_spawn_flags();

}  // namespace

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGCHLD:
      return "SIGCHLD";
    case SIGCONT:
      return "SIGCONT";
    case SIGSTOP:
      return "SIGSTOP";
    case SIGTSTP:
      return "SIGTSTP";
    case SIGTTIN:
      return "SIGTTIN";
    case SIGTTOU:
      return "SIGTTOU";
    case SIGURG:
      return "SIGURG";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGWINCH:
      return "SIGWINCH";
    case SIGSYS:
      return "SIGSYS";
    default:
      return nullptr;
  }
}

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other)
    reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    close(fd_);
  fd_ = fd;
}

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

std::string ExitStatus::describe() const {
  if (!signaled)
    return "exit status: " + std::to_string(value);
  const char* name = signal_name(value);
  std::string text = "signal: " + std::to_string(value);
  if (name)
    text += std::string(" (") + name + ")";
  return text;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      group_leader_(other.group_leader_),
      reaped_(other.reaped_.load()),
      status_(other.status_),
      wait_error_(std::move(other.wait_error_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  other.pid_ = -1;
  other.reaped_ = true;
}

Child::~Child() {
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0 && !reaped_) {
    std::string ignored;
    wait(&ignored);
  }
}

void Child::record(int raw_status) {
  if (WIFSIGNALED(raw_status)) {
    status_ = ExitStatus{true, WTERMSIG(raw_status)};
  } else {
    status_ = ExitStatus{false, WEXITSTATUS(raw_status)};
  }
  reaped_ = true;
}

std::optional<ExitStatus> Child::wait(std::string* error) {
  if (pid_ <= 0) {
    *error = os_error_text(ECHILD);
    return std::nullopt;
  }
  if (!reaped_) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      wait_error_ = os_error_text(errno);
      reaped_ = true;
    } else {
      record(status);
    }
  }
  if (!status_)
    *error = wait_error_;
  return status_;
}

void Child::kill_process_group(int signal) {
  // A reaped child's id may have been given to another process (or process group).
  if (pid_ <= 0 || reaped_)
    return;
  kill(group_leader_ ? -pid_ : pid_, signal);
}

StopSignal::StopSignal(const StopSignal* parent) : parent_(parent) {
  int fds[2];
  if (make_cloexec_pipe(fds)) {
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
  }
}

bool StopSignal::raised() const {
  for (const StopSignal* s = this; s; s = s->parent_) {
    if (s->raised_.load())
      return true;
  }
  return false;
}

void StopSignal::raise() {
  if (raised_.exchange(true))
    return;
  // One byte that nobody reads keeps the read end readable for every later poll.
  if (write_end_.valid()) {
    char byte = 1;
    while (write(write_end_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

std::optional<std::string> resolve_program(const std::string& program,
                                           const std::string& path_list) {
  if (program.find('/') != std::string::npos)
    return program;
  if (program.empty())
    return std::nullopt;
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos)
      end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    if (dir.empty())
      dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate))
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

SpawnResult spawn(const Command& command, const SpawnOptions& options) {
  SpawnResult result;
  auto resolved = resolve_program(command.program, command.env.get("PATH").value_or(""));
  if (!resolved) {
    result.error_number = ENOENT;
    result.error = os_error_text(ENOENT);
    return result;
  }

  Child child;
  SpawnAttributes sa;
  UniqueFd child_in, child_out, child_err;
  int fds[2];
  if (options.in == StdinMode::Pipe) {
    if (!make_cloexec_pipe(fds)) {
      result.error_number = errno;
      result.error = os_error_text(errno);
      return result;
    }
    child_in.reset(fds[0]);
    child.stdin_.reset(fds[1]);
    posix_spawn_file_actions_adddup2(&sa.actions, child_in.get(), STDIN_FILENO);
  } else if (options.in == StdinMode::Null) {
    posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    keep_in_child(&sa.actions, STDIN_FILENO);
  }
  auto plan_output = [&](OutputMode mode, int target, UniqueFd& parent_end, UniqueFd& child_end) {
    if (mode == OutputMode::Inherit) {
      keep_in_child(&sa.actions, target);
      return true;
    }
    if (!make_cloexec_pipe(fds))
      return false;
    parent_end.reset(fds[0]);
    child_end.reset(fds[1]);
    posix_spawn_file_actions_adddup2(&sa.actions, child_end.get(), target);
    return true;
  };
  if (!plan_output(options.out, STDOUT_FILENO, child.stdout_, child_out) ||
      !plan_output(options.err, STDERR_FILENO, child.stderr_, child_err)) {
    result.error_number = errno;
    result.error = os_error_text(errno);
    return result;
  }

  // The host ignores SIGPIPE; children must get the default back, with nothing blocked.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setsigmask(&sa.attr, &empty);
  short flags =
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | kExtraSpawnFlags);
  if (options.new_process_group) {
    posix_spawnattr_setpgroup(&sa.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&sa.attr, flags);

  std::vector<std::string> arg_storage;
  arg_storage.reserve(command.args.size() + 1);
  arg_storage.push_back(command.program);
  for (const auto& a : command.args)
    arg_storage.push_back(a);
  std::vector<char*> argv;
  for (auto& a : arg_storage)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage = command.env.entries();
  std::vector<char*> envp;
  for (auto& e : env_storage)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, resolved->c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) {
    result.error_number = rc;
    result.error = os_error_text(rc);
    return result;
  }
  child.pid_ = pid;
  child.group_leader_ = options.new_process_group;
  child.reaped_ = false;
  result.child.emplace(std::move(child));
  return result;
}

namespace {

using Clock = std::chrono::steady_clock;

// One output pipe of a run: collected whole, or handed over line by line.
class OutputPipe {
 public:
  OutputPipe(UniqueFd& fd, OutputStream stream, std::string& sink)
      : fd_(fd), stream_(stream), sink_(sink) {}

  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Takes what the pipe offers now; closes it at its end or on an error.
  void read_some(const RunOptions& options, char* buffer, size_t size) {
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n == 0 || errno != EAGAIN)
        fd_.reset();
      return;
    }
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    if (!options.on_line) {
      const size_t cap = options.max_collected_bytes;
      if (cap == 0 || sink_.size() + chunk.size() <= cap) {
        sink_.append(chunk);
        return;
      }
      sink_.append(chunk.substr(0, cap + 1 - std::min(sink_.size(), cap + 1)));
      fd_.reset();
      return;
    }
    const std::string_view ends = options.carriage_return_ends_line ? "\n\r" : "\n";
    // Lines that lie whole in the chunk are handed over where they are.
    size_t start = 0;
    for (size_t end; (end = chunk.find_first_of(ends, start)) != std::string_view::npos;
         start = end + 1) {
      const std::string_view piece = chunk.substr(start, end - start);
      if (pending_.empty()) {
        options.on_line(stream_, piece);
      } else {
        pending_.append(piece);
        options.on_line(stream_, pending_);
        pending_.clear();
      }
      if (chunk[end] == '\r' && end + 1 < chunk.size() && chunk[end + 1] == '\n')
        ++end;
    }
    pending_.append(chunk.substr(start));
  }

  // The last line, when the output did not end with a line feed.
  void finish(const RunOptions& options) {
    if (options.on_line && !pending_.empty())
      options.on_line(stream_, pending_);
    pending_.clear();
  }

 private:
  UniqueFd& fd_;
  const OutputStream stream_;
  std::string& sink_;
  std::string pending_;  // the start of a line that a later read completes
};

// Whether the child has ended, without reaping it: until it is reaped its id, and so its group's,
// cannot be given to another process.
bool has_ended(const Child& child) {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  return rc != 0 || info.si_pid != 0;
}

// Writes as much of `input` as the pipe takes now; closes it once all is written or the child
// has closed its end.
void write_some(UniqueFd& fd, std::string_view& input) {
  while (!input.empty()) {
    ssize_t n = ::write(fd.get(), input.data(), input.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return;
    if (n <= 0)
      break;
    input.remove_prefix(static_cast<size_t>(n));
  }
  fd.reset();
}

}  // namespace

RunOutcome run(const Command& command, const RunOptions& options) {
  RunOutcome outcome;
  // Nothing starts once the run's cancel has risen, so no later step can slip through.
  if (options.cancel && options.cancel->raised()) {
    outcome.error = os_error_text(ECANCELED);
    outcome.cancelled = true;
    return outcome;
  }
  SpawnOptions spawn_options;
  spawn_options.in = options.input ? StdinMode::Pipe : StdinMode::Null;
  spawn_options.new_process_group = true;
  SpawnResult started = spawn(command, spawn_options);
  if (!started.child) {
    outcome.state = RunOutcome::State::StartFailed;
    outcome.error = std::move(started.error);
    outcome.error_number = started.error_number;
    return outcome;
  }
  Child& child = *started.child;
  std::string_view input = options.input.value_or(std::string_view());
  if (child.stdin_pipe().valid()) {
    // Never blocked on a child that does not read: its output is read in the meantime.
    fcntl(child.stdin_pipe().get(), F_SETFL, fcntl(child.stdin_pipe().get(), F_GETFL) | O_NONBLOCK);
    write_some(child.stdin_pipe(), input);
  }
  OutputPipe pipes[2] = {{child.stdout_pipe(), OutputStream::Out, outcome.out},
                         {child.stderr_pipe(), OutputStream::Err, outcome.err}};
  // Large reads: a chatty tool's output costs few trips through the loop.
  constexpr size_t kReadSize = 64 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kReadSize]);

  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (options.time_limit)
    deadline = start + *options.time_limit;
  std::optional<Clock::time_point> exited_at;
  bool killed = false;
  // The child's end wakes the poll where the system offers a descriptor for it; elsewhere it is
  // asked for now and then.
  const UniqueFd exit_fd(open_exit_fd(child.pid()));
  std::chrono::milliseconds tick{5};
  constexpr std::chrono::milliseconds kLongestTick{200};
  // The cancel signal and its parents: any of them ends the run.
  constexpr size_t kMaxSignals = 4;
  int cancel_fds[kMaxSignals];
  size_t cancel_count = 0;
  for (const StopSignal* s = options.cancel; s && cancel_count < kMaxSignals; s = s->parent())
    cancel_fds[cancel_count++] = s->fd();

  for (;;) {
    if (!exited_at && has_ended(child)) {
      exited_at = Clock::now();
      child.stdin_pipe().reset();
    }
    const bool pipes_open = pipes[0].open() || pipes[1].open();
    if (exited_at && !pipes_open)
      break;
    const Clock::time_point now = Clock::now();
    if (exited_at && now >= *exited_at + options.pipe_grace) {
      outcome.output_cut_short = true;
      break;
    }

    const bool cancel = options.cancel && options.cancel->raised();
    // A cancel does not wait for what a tool left behind holding its pipes.
    if (exited_at && cancel) {
      outcome.output_cut_short = pipes_open;
      break;
    }
    // Only here, before the child is reaped, can its group id still be its own.
    if (!exited_at && !killed) {
      const bool late = deadline && now >= *deadline;
      if (cancel || late) {
        child.kill_process_group(SIGKILL);
        child.stdin_pipe().reset();
        killed = true;
        outcome.cancelled = cancel;
        outcome.timed_out = !cancel;
        continue;
      }
    }

    auto timeout = std::chrono::milliseconds::max();
    auto until = [&](Clock::time_point when) {
      timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(
                                      std::max(when - now, Clock::duration::zero())));
    };
    if (exited_at) {
      until(*exited_at + options.pipe_grace);
    } else {
      if (!exit_fd.valid()) {
        timeout = std::min(timeout, tick);
        tick = std::min(tick * 2, kLongestTick);
      }
      if (deadline && !killed)
        until(*deadline);
    }
    pollfd fds[4 + kMaxSignals] = {
        {pipes[0].open() ? pipes[0].fd() : -1, POLLIN, 0},
        {pipes[1].open() ? pipes[1].fd() : -1, POLLIN, 0},
        {child.stdin_pipe().valid() ? child.stdin_pipe().get() : -1, POLLOUT, 0},
        {exited_at ? -1 : exit_fd.get(), POLLIN, 0}};
    nfds_t count = 4;
    if (!killed) {
      for (size_t i = 0; i < cancel_count; ++i)
        fds[count++] = {cancel_fds[i], POLLIN, 0};
    }
    const int wait_ms = timeout == std::chrono::milliseconds::max()
                            ? -1
                            : static_cast<int>(std::min<int64_t>(timeout.count(), 60000));
    int ready = poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].open() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        pipes[i].read_some(options, buffer.get(), kReadSize);
    }
    if (child.stdin_pipe().valid() && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)))
      write_some(child.stdin_pipe(), input);
  }
  // Output cut short still keeps what was written before the end.
  for (OutputPipe& pipe : pipes) {
    for (int reads = 0; pipe.open() && reads < 16; ++reads) {
      pollfd ready{pipe.fd(), POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0)
        break;
      pipe.read_some(options, buffer.get(), kReadSize);
    }
    pipe.finish(options);
  }
  if (options.end_leftovers)
    child.kill_process_group(SIGKILL);
  child.stdin_pipe().reset();
  child.stdout_pipe().reset();
  child.stderr_pipe().reset();

  std::string error;
  auto status = child.wait(&error);
  if (!status) {
    outcome.state = RunOutcome::State::WaitFailed;
    outcome.error = std::move(error);
    return outcome;
  }
  outcome.state = RunOutcome::State::Exited;
  outcome.status = *status;
  return outcome;
}

}  // namespace corvane
