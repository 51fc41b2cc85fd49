#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  other.pid_ = -1;
}

Child::~Child() {
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0) {
    std::string ignored;
    wait(&ignored);
  }
}

std::optional<ExitStatus> Child::wait(std::string* error) {
  if (pid_ <= 0) {
    *error = os_error_text(ECHILD);
    return std::nullopt;
  }
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  if (got < 0) {
    *error = os_error_text(errno);
    return std::nullopt;
  }
  if (WIFSIGNALED(status))
    return ExitStatus{true, WTERMSIG(status)};
  return ExitStatus{false, WEXITSTATUS(status)};
}

void Child::kill_process_group(int signal) {
  if (pid_ > 0)
    ::kill(-pid_, signal);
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
    result.error = os_error_text(ENOENT);
    return result;
  }

  Child child;
  SpawnAttributes sa;
  UniqueFd child_in, child_out, child_err;
  int fds[2];
  if (options.in == StdinMode::Pipe) {
    if (!make_pipe(fds)) {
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
  short group_flag = 0;
  if (options.new_process_group) {
    posix_spawnattr_setpgroup(&sa.attr, 0);
    group_flag = POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&sa.attr,
                           static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              kExtraSpawnFlags | group_flag));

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
    result.error = os_error_text(rc);
    return result;
  }
  child.pid_ = pid;
  result.child.emplace(std::move(child));
  return result;
}

RunOutcome run_to_completion(const Command& command, std::optional<std::string_view> input) {
  RunOutcome outcome;
  SpawnOptions options;
  options.in = input ? StdinMode::Pipe : StdinMode::Null;
  // A tool and whatever it starts can then be ended together when the app closes.
  options.new_process_group = true;
  SpawnResult started = spawn(command, options);
  if (!started.child) {
    outcome.state = RunOutcome::State::StartFailed;
    outcome.error = std::move(started.error);
    return outcome;
  }
  Child& child = *started.child;
  if (input)
    write_all_ignoring_failure(child.stdin_pipe(), *input);

  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[2] = {{child.stdout_pipe().get(), POLLIN, 0},
                     {child.stderr_pipe().get(), POLLIN, 0}};
    if (!out_open)
      fds[0].fd = -1;
    if (!err_open)
      fds[1].fd = -1;
    int ready = poll(fds, 2, -1);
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

}  // namespace corvane
