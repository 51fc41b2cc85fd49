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

#include "support/platform.h"

namespace corvane {
namespace {

bool make_pipe(int fds[2]) {
  return make_cloexec_pipe(fds);
}
const short kExtraSpawnFlags = extra_spawn_flags();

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

void append_chunk(int fd, std::string& sink, bool& open) {
  char buffer[8192];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

void write_all_ignoring_failure(UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;  // the child closed its input: nothing more to say
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  fd.reset();
}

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

bool Child::has_exited() {
  if (pid_ <= 0 || reaped_)
    return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0)
    return false;
  if (got < 0) {
    wait_error_ = os_error_text(errno);
    reaped_ = true;
  } else {
    record(status);
  }
  return true;
}

void Child::kill_process_group(int signal) {
  // A reaped child's id may have been given to another process (or process group).
  if (pid_ <= 0 || reaped_)
    return;
  kill(group_leader_ ? -pid_ : pid_, signal);
}

StopSignal::StopSignal() {
  int fds[2];
  if (make_pipe(fds)) {
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
  }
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

ssize_t PipeReaders::read(int fd, char* buffer, size_t size) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    // Once stopped, only what is already in the pipe is taken.
    const bool stopping = stop_.raised();
    int ready = poll(fds, stopping ? 1 : 2, stopping ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR)
        continue;
      return n;
    }
    if (stopping)
      return 0;
  }
}

void PipeReaders::started() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void PipeReaders::finished() {
  std::lock_guard lock(mutex_);
  --running_;
  all_done_.notify_all();
}

void PipeReaders::finish_within(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(mutex_);
    all_done_.wait_for(lock, grace, [this] { return running_ <= 0; });
  }
  stop_.raise();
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
    if (!make_pipe(fds)) {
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
    if (!make_pipe(fds))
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

RunOutcome run_to_completion(const Command& command, const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  RunOutcome outcome;
  SpawnOptions spawn_options;
  spawn_options.in = options.input ? StdinMode::Pipe : StdinMode::Null;
  const bool may_end_early = options.time_limit || options.cancel;
  // A tool and whatever it starts can be ended together: on a time limit, a cancel, or when
  // the app closes.
  spawn_options.new_process_group = true;
  SpawnResult started = spawn(command, spawn_options);
  if (!started.child) {
    outcome.state = RunOutcome::State::StartFailed;
    outcome.error = std::move(started.error);
    outcome.error_number = started.error_number;
    return outcome;
  }
  Child& child = *started.child;
  if (options.input)
    write_all_ignoring_failure(child.stdin_pipe(), *options.input);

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
  bool out_open = true, err_open = true;

  for (;;) {
    if (!exited_at && child.has_exited())
      exited_at = Clock::now();
    const bool pipes_open = out_open || err_open;
    if (exited_at && !pipes_open)
      break;
    const Clock::time_point now = Clock::now();
    if (exited_at && now >= *exited_at + options.pipe_grace) {
      outcome.output_cut_short = true;
      break;
    }
    if (!exited_at && !pipes_open && !may_end_early)
      break;  // nothing left to read and nothing to end it early: wait for it below

    if (!exited_at && !killed) {
      bool cancel = options.cancel && options.cancel->raised();
      bool late = deadline && now >= *deadline;
      if (cancel || late) {
        child.kill_process_group(SIGKILL);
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
    pollfd fds[4] = {{out_open ? child.stdout_pipe().get() : -1, POLLIN, 0},
                     {err_open ? child.stderr_pipe().get() : -1, POLLIN, 0},
                     {options.cancel && !killed ? options.cancel->fd() : -1, POLLIN, 0},
                     {exited_at ? -1 : exit_fd.get(), POLLIN, 0}};
    const int wait_ms = timeout == std::chrono::milliseconds::max()
                            ? -1
                            : static_cast<int>(std::min<int64_t>(timeout.count(), 60000));
    int ready = poll(fds, 4, wait_ms);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      append_chunk(fds[0].fd, outcome.out, out_open);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      append_chunk(fds[1].fd, outcome.err, err_open);
  }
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

RunOutcome run_to_completion(const Command& command, std::optional<std::string_view> input) {
  RunOptions options;
  options.input = input;
  return run_to_completion(command, options);
}

}  // namespace corvane
