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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "support/platform.h"
#include "support/text.h"

namespace corvane {
namespace {

const short kExtraSpawnFlags = extra_spawn_flags();

}  // namespace

// Compares with the platform's constants because signal numbers differ between systems; on nullptr
// describe() prints the bare number.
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

// The regular-file test is needed because a directory with search permission passes access() with
// X_OK as well.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Pairs the init and destroy calls, so each early return in spawn() frees both objects.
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
  // release() empties the source before reset() stores the descriptor, so two owners never close
  // the same one.
  if (this != &other)
    reset(other.release());
  return *this;
}

// The caller takes over closing the returned descriptor.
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

// On Linux, 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

const char* ExitStatus::signal_name() const {
  return signaled ? corvane::signal_name(value) : nullptr;
}

std::string ExitStatus::describe() const {
  if (!signaled)
    return "exit status: " + std::to_string(value);
  const char* name = signal_name();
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
      wait_error_(other.wait_error_),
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
  if (pid_ > 0 && !reaped_)
    wait();
}

void Child::record(int raw_status) {
  if (WIFSIGNALED(raw_status)) {
    status_ = ExitStatus{true, WTERMSIG(raw_status)};
  } else {
    status_ = ExitStatus{false, WEXITSTATUS(raw_status)};
  }
  reaped_ = true;
}

std::optional<ExitStatus> Child::wait() {
  if (pid_ <= 0) {
    wait_error_ = ECHILD;
    return std::nullopt;
  }
  if (!reaped_) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      wait_error_ = errno;
      reaped_ = true;
    } else {
      record(status);
    }
  }
  return status_;
}

void Child::let_go() {
  pid_ = -1;
  reaped_ = true;
}

void Child::kill_process_group(int signal) {
  // A reaped child's id may have been given to another process (or process group).
  if (pid_ <= 0 || reaped_)
    return;
  // A negative id addresses the whole group, which is right only when the child was started as its
  // leader.
  kill(group_leader_ ? -pid_ : pid_, signal);
}

// The parent is kept as a plain pointer and must outlive this signal. Without a pipe the flag
// still works, but there is nothing to wake a poll with.
StopSignal::StopSignal(const StopSignal* parent) : parent_(parent) {
  int fds[2];
  if (make_cloexec_pipe(fds)) {
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
  }
}

bool StopSignal::raised() const {
  // Raising a parent counts for the signals below it, while raising one of those leaves the parent
  // alone.
  for (const StopSignal* s = this; s; s = s->parent_) {
    if (s->raised_.load())
      return true;
  }
  return false;
}

void StopSignal::raise() {
  // Only the first raise writes the byte, and the flag is set before it, so a poll woken by the
  // byte finds raised() true.
  if (raised_.exchange(true))
    return;
  // One byte that nobody reads keeps the read end readable for every later poll.
  if (write_end_.valid()) {
    char byte = 1;
    while (write(write_end_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

namespace {

// The first executable regular file named `program` in the absolute entries of `path_list`, or
// with `relative` in the others (an empty entry is the working directory).
std::optional<std::string> first_executable_in(const std::string& program,
                                               const std::string& path_list, bool relative) {
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos)
      end = path_list.size();
    const std::string_view dir = std::string_view(path_list).substr(start, end - start);
    start = end + 1;
    if (dir.starts_with('/') == relative)
      continue;
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (is_executable_file(candidate))
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_program(const std::string& program,
                                           const std::string& path_list) {
  if (program.find('/') != std::string::npos)
    return program;
  if (program.empty())
    return std::nullopt;
  // An empty or relative entry names a folder by the working directory, which anyone who can put
  // a file there may choose: programs come only from absolute folders.
  return first_executable_in(program, path_list, false);
}

std::optional<std::string> program_in_relative_entry(const std::string& program,
                                                     const std::string& path_list) {
  if (program.empty() || program.find('/') != std::string::npos)
    return std::nullopt;
  return first_executable_in(program, path_list, true);
}

namespace {

// The child's end of each standard stream, planned as file actions, and the parent's ends.
class StreamPlan {
 public:
  explicit StreamPlan(posix_spawn_file_actions_t* actions) : actions_(actions) {}

  // False with errno set when a pipe cannot be made.
  bool input(StdinMode mode, UniqueFd& parent_end) {
    if (mode == StdinMode::Inherit) {
      keep_in_child(actions_, STDIN_FILENO);
      return true;
    }
    if (mode == StdinMode::Null) {
      posix_spawn_file_actions_addopen(actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      return true;
    }
    int fds[2];
    if (!make_cloexec_pipe(fds))
      return false;
    child_in_.reset(fds[0]);
    parent_end.reset(fds[1]);
    posix_spawn_file_actions_adddup2(actions_, child_in_.get(), STDIN_FILENO);
    return true;
  }

  bool output(OutputMode mode, int target, UniqueFd& parent_end) {
    if (mode == OutputMode::Inherit) {
      keep_in_child(actions_, target);
      return true;
    }
    int fds[2];
    if (!make_cloexec_pipe(fds))
      return false;
    parent_end.reset(fds[0]);
    UniqueFd& child_end = target == STDOUT_FILENO ? child_out_ : child_err_;
    child_end.reset(fds[1]);
    posix_spawn_file_actions_adddup2(actions_, child_end.get(), target);
    return true;
  }

 private:
  posix_spawn_file_actions_t* actions_;
  // Closed in the parent once the child has its copies.
  UniqueFd child_in_, child_out_, child_err_;
};

// Default signal dispositions and an empty mask in the child (the host ignores SIGPIPE), and a
// process group of its own when asked.
void plan_signals(posix_spawnattr_t* attr, bool new_process_group) {
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setsigmask(attr, &empty);
  short flags =
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | kExtraSpawnFlags);
  if (new_process_group) {
    posix_spawnattr_setpgroup(attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attr, flags);
}

// NUL-terminated pointers into `storage`, for exec.
std::vector<char*> exec_list(std::vector<std::string>& storage) {
  std::vector<char*> list;
  list.reserve(storage.size() + 1);
  for (auto& item : storage)
    list.push_back(item.data());
  list.push_back(nullptr);
  return list;
}

SpawnResult start_failed(int error_number) {
  SpawnResult result;
  result.error_number = error_number;
  result.error = os_error_text(error_number);
  return result;
}

}  // namespace

SpawnResult spawn(const Command& command, const SpawnOptions& options) {
  auto resolved = resolve_program(command.program, command.env.get("PATH").value_or(""));
  if (!resolved)
    return start_failed(ENOENT);

  Child child;
  SpawnAttributes sa;
  StreamPlan streams(&sa.actions);
  if (!streams.input(options.in, child.stdin_) ||
      !streams.output(options.out, STDOUT_FILENO, child.stdout_) ||
      !streams.output(options.err, STDERR_FILENO, child.stderr_)) {
    return start_failed(errno);
  }
  plan_signals(&sa.attr, options.new_process_group);

  std::vector<std::string> arg_storage;
  arg_storage.reserve(command.args.size() + 1);
  arg_storage.push_back(command.program);
  arg_storage.insert(arg_storage.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_storage = command.env.entries();
  const std::vector<char*> argv = exec_list(arg_storage);
  const std::vector<char*> envp = exec_list(env_storage);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, resolved->c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0)
    return start_failed(rc);
  child.pid_ = pid;
  child.group_leader_ = options.new_process_group;
  child.reaped_ = false;
  SpawnResult result;
  result.child.emplace(std::move(child));
  return result;
}

namespace {

using Clock = std::chrono::steady_clock;

// The next line end in `chunk` from `from`: a line feed, or with `cr` a carriage return too.
// The carriage return's place is remembered between calls, so each kind of end is scanned for
// once per chunk however many lines it holds.
class LineEnds {
 public:
  LineEnds(std::string_view chunk, bool cr) : chunk_(chunk), cr_(cr) {}

  size_t next(size_t from) {
    const size_t lf = find('\n', from);
    if (!cr_)
      return lf;
    if (!cr_searched_ || next_cr_ < from) {
      next_cr_ = find('\r', from);
      cr_searched_ = true;
    }
    return std::min(lf, next_cr_);
  }

 private:
  size_t find(char c, size_t from) const {
    if (from >= chunk_.size())
      return std::string_view::npos;
    const void* at = std::memchr(chunk_.data() + from, c, chunk_.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - chunk_.data())
              : std::string_view::npos;
  }

  std::string_view chunk_;
  bool cr_;
  size_t next_cr_ = 0;
  bool cr_searched_ = false;
};

// One output pipe of a run: collected up to the cap, and cut into lines for the line callback
// or the observer.
class OutputPipe {
 public:
  OutputPipe(UniqueFd& fd, OutputStream stream, const RunOptions& options, std::string& sink,
             size_t& dropped)
      : fd_(fd), stream_(stream), options_(options), sink_(sink), dropped_(dropped) {}

  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Takes what the pipe offers now; closes it at its end or on an error.
  void read_some(char* buffer, size_t size) {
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
    if (!options_.on_line)
      keep(chunk);
    if (options_.on_line || options_.observer)
      cut_lines(chunk);
  }

  // The last line, when the output did not end with a line end.
  void finish() {
    if (!pending_.empty())
      hand_over(pending_);
    pending_.clear();
  }

 private:
  void keep(std::string_view chunk) {
    const size_t cap = options_.max_collected_bytes;
    if (cap != 0 && sink_.size() + chunk.size() > cap) {
      sink_.append(chunk.substr(0, cap + 1 - std::min(sink_.size(), cap + 1)));
      fd_.reset();
      return;
    }
    const size_t room = options_.keep_bytes - std::min(options_.keep_bytes, sink_.size());
    const size_t kept = std::min(room, chunk.size());
    sink_.append(chunk.substr(0, kept));
    dropped_ += chunk.size() - kept;
  }

  void cut_lines(std::string_view chunk) {
    LineEnds ends(chunk, options_.carriage_return_ends_line);
    size_t start = 0;
    // Lines that lie whole in the chunk are handed over where they are.
    for (size_t end; (end = ends.next(start)) != std::string_view::npos; start = end + 1) {
      const std::string_view piece = chunk.substr(start, end - start);
      if (pending_.empty()) {
        hand_over(piece);
      } else {
        pending_.append(piece);
        hand_over(pending_);
        pending_.clear();
      }
      if (chunk[end] == '\r' && end + 1 < chunk.size() && chunk[end + 1] == '\n')
        ++end;
    }
    std::string_view rest = chunk.substr(start);
    while (pending_.size() + rest.size() >= kLongestLine) {
      const size_t take = kLongestLine - pending_.size();
      pending_.append(rest.substr(0, take));
      rest.remove_prefix(take);
      hand_over(pending_);
      pending_.clear();
    }
    pending_.append(rest);
  }

  void hand_over(std::string_view line) {
    if (options_.on_line) {
      options_.on_line(stream_, line);
      return;
    }
    // The observer reads text: a tool's other encodings are made readable, and an empty line
    // tells nothing.
    if (is_valid_utf8(line)) {
      line = trimmed_end(line);
    } else {
      decoded_ = decode_utf8_lossy(line);
      line = trimmed_end(decoded_);
    }
    if (!line.empty())
      options_.observer->run_line(line);
  }

  UniqueFd& fd_;
  const OutputStream stream_;
  const RunOptions& options_;
  std::string& sink_;
  size_t& dropped_;
  std::string pending_;  // the start of a line that a later read completes
  std::string decoded_;
};

// Whether the child has ended, without reaping it: until it is reaped its id, and so its group's,
// cannot be given to another process.
bool has_ended(const Child& child) {
  siginfo_t info{};
  int rc;
  do {
    // WNOWAIT leaves the child unreaped. With WNOHANG a running child gives success and a zero
    // si_pid, hence the zeroed info.
    rc = waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  // An error counts as ended, so the loop moves on and the later wait reports the cause.
  return rc != 0 || info.si_pid != 0;
}

// Writes as much of `input` as the pipe takes now; closes it once all is written or the child
// has closed its end.
void write_some(UniqueFd& fd, std::string_view& input) {
  // Whatever does not fit stays in `input` for the next writable poll. An empty input goes
  // straight to the close, which tells the child that no more is coming.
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

// One started child run to its end: the poll loop over its output, its input, the cancel
// signals and its exit, and the reaping.
class RunLoop {
 public:
  RunLoop(Child& child, const RunOptions& options, RunOutcome& outcome)
      : child_(child),
        options_(options),
        outcome_(outcome),
        pipes_{{child.stdout_pipe(), OutputStream::Out, options, outcome.out, outcome.out_dropped},
               {child.stderr_pipe(), OutputStream::Err, options, outcome.err, outcome.err_dropped}},
        input_(options.input.value_or(std::string_view())),
        exit_fd_(open_exit_fd(child.pid())) {
    if (options.time_limit)
      deadline_ = Clock::now() + *options.time_limit;
    for (const StopSignal* s = options.cancel; s && cancel_count_ < kMaxSignals; s = s->parent())
      cancel_fds_[cancel_count_++] = s->fd();
  }

  void run() {
    start_input();
    while (!should_stop())
      wait_and_serve();
    drain();
    reap();
  }

 private:
  static constexpr size_t kMaxSignals = 4;
  // Large reads: a chatty tool's output costs few trips through the loop.
  static constexpr size_t kReadSize = 64 * 1024;
  static constexpr std::chrono::milliseconds kLongestTick{200};

  bool pipes_open() const { return pipes_[0].open() || pipes_[1].open(); }

  void start_input() {
    UniqueFd& in = child_.stdin_pipe();
    if (!in.valid())
      return;
    // Never blocked on a child that does not read: its output is read in the meantime.
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    write_some(in, input_);
  }

  // Whether the loop is over; ends the group on a cancel or at the limit on the way.
  bool should_stop() {
    if (poll_failed_)
      return true;
    if (!exited_at_ && has_ended(child_)) {
      exited_at_ = Clock::now();
      child_.stdin_pipe().reset();
    }
    if (exited_at_ && !pipes_open())
      return true;
    now_ = Clock::now();
    if (exited_at_ && now_ >= *exited_at_ + options_.pipe_grace) {
      outcome_.output_cut_short = true;
      return true;
    }
    const bool cancel = options_.cancel && options_.cancel->raised();
    // A cancel does not wait for what a tool left behind holding its pipes.
    if (exited_at_ && cancel) {
      outcome_.output_cut_short = pipes_open();
      return true;
    }
    // Only here, before the child is reaped, can its group id still be its own.
    if (!exited_at_ && !killed_ && (cancel || (deadline_ && now_ >= *deadline_))) {
      child_.kill_process_group(SIGKILL);
      child_.stdin_pipe().reset();
      killed_ = true;
      outcome_.cancelled = cancel;
      outcome_.timed_out = !cancel;
      return should_stop();
    }
    return false;
  }

  // How long the next poll may sleep: -1 for as long as it takes.
  int poll_timeout() {
    auto timeout = std::chrono::milliseconds::max();
    auto until = [&](Clock::time_point when) {
      timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(
                                      std::max(when - now_, Clock::duration::zero())));
    };
    if (exited_at_) {
      until(*exited_at_ + options_.pipe_grace);
    } else {
      // Without a descriptor for the child's end it is asked for now and then.
      if (!exit_fd_.valid()) {
        timeout = std::min(timeout, tick_);
        tick_ = std::min(tick_ * 2, kLongestTick);
      }
      if (deadline_ && !killed_)
        until(*deadline_);
    }
    if (timeout == std::chrono::milliseconds::max())
      return -1;
    return static_cast<int>(std::min<int64_t>(timeout.count(), 60000));
  }

  void wait_and_serve() {
    pollfd fds[4 + kMaxSignals] = {
        {pipes_[0].open() ? pipes_[0].fd() : -1, POLLIN, 0},
        {pipes_[1].open() ? pipes_[1].fd() : -1, POLLIN, 0},
        {child_.stdin_pipe().valid() ? child_.stdin_pipe().get() : -1, POLLOUT, 0},
        {exited_at_ ? -1 : exit_fd_.get(), POLLIN, 0}};
    nfds_t count = 4;
    if (!killed_) {
      for (size_t i = 0; i < cancel_count_; ++i)
        fds[count++] = {cancel_fds_[i], POLLIN, 0};
    }
    if (poll(fds, count, poll_timeout()) < 0) {
      poll_failed_ = errno != EINTR;  // interrupted: the next round looks again
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes_[i].open() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        pipes_[i].read_some(buffer_.get(), kReadSize);
    }
    if (child_.stdin_pipe().valid() && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)))
      write_some(child_.stdin_pipe(), input_);
  }

  // Output cut short still keeps what was written before the end.
  void drain() {
    for (OutputPipe& pipe : pipes_) {
      for (int reads = 0; pipe.open() && reads < 16; ++reads) {
        pollfd ready{pipe.fd(), POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
          break;
        pipe.read_some(buffer_.get(), kReadSize);
      }
      pipe.finish();
    }
  }

  void reap() {
    if (options_.end_leftovers)
      child_.kill_process_group(SIGKILL);
    child_.stdin_pipe().reset();
    child_.stdout_pipe().reset();
    child_.stderr_pipe().reset();
    if (auto status = child_.wait()) {
      outcome_.state = RunOutcome::State::Exited;
      outcome_.status = *status;
    } else {
      outcome_.state = RunOutcome::State::WaitFailed;
      outcome_.error_number = child_.wait_error();
      outcome_.error = os_error_text(outcome_.error_number);
    }
  }

  Child& child_;
  const RunOptions& options_;
  RunOutcome& outcome_;
  OutputPipe pipes_[2];
  std::string_view input_;
  const UniqueFd exit_fd_;
  const std::unique_ptr<char[]> buffer_{new char[kReadSize]};
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> exited_at_;
  Clock::time_point now_;
  bool killed_ = false;
  bool poll_failed_ = false;
  std::chrono::milliseconds tick_{5};
  int cancel_fds_[kMaxSignals] = {};
  size_t cancel_count_ = 0;
};

// The start of a run: StartFailed unless a child is returned.
std::optional<Child> start_child(const Command& command, const RunOptions& options,
                                 const SpawnOptions& spawn_options, RunOutcome& outcome) {
  if (options.observer)
    options.observer->run_started(command, options.stage);
  // Nothing starts once the run's cancel has risen, so no later step can slip through.
  if (options.cancel && options.cancel->raised()) {
    outcome.error = os_error_text(ECANCELED);
    outcome.cancelled = true;
    return std::nullopt;
  }
  SpawnResult started = spawn(command, spawn_options);
  if (!started.child) {
    outcome.error = std::move(started.error);
    outcome.error_number = started.error_number;
  }
  return std::move(started.child);
}

}  // namespace

RunOutcome run(const Command& command, const RunOptions& options) {
  RunOutcome outcome;
  SpawnOptions spawn_options;
  spawn_options.in = options.input ? StdinMode::Pipe : StdinMode::Null;
  spawn_options.new_process_group = true;
  if (std::optional<Child> child = start_child(command, options, spawn_options, outcome))
    RunLoop(*child, options, outcome).run();
  if (options.observer)
    options.observer->run_ended(outcome);
  return outcome;
}

std::string not_shown_line(size_t dropped_bytes) {
  return "\u2026 " + std::to_string(dropped_bytes) + " more bytes not shown";
}

BackgroundRuns::~BackgroundRuns() {
  stop_.raise();
  threads_.join_all();
}

namespace {

// Waits on the child's end or on `stop`, whichever comes first; the child is reaped, or let go.
std::optional<ExitStatus> reap_or_let_go(Child& child, const StopSignal& stop) {
  const UniqueFd exit_fd(open_exit_fd(child.pid()));
  std::chrono::milliseconds tick{5};
  constexpr std::chrono::milliseconds kLongestTick{200};
  while (!has_ended(child)) {
    if (stop.raised()) {
      child.let_go();
      return std::nullopt;
    }
    pollfd fds[2] = {{exit_fd.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    // Without a descriptor for the child's end it is asked for now and then.
    const int timeout = exit_fd.valid() ? -1 : static_cast<int>(tick.count());
    tick = std::min(tick * 2, kLongestTick);
    poll(fds, 2, timeout);
  }
  return child.wait();
}

}  // namespace

RunOutcome BackgroundRuns::start(const Command& command, std::chrono::milliseconds answer_within) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<ExitStatus> status;
  };
  RunOutcome outcome;
  const SpawnOptions spawn_options{StdinMode::Null, OutputMode::Inherit, OutputMode::Inherit};
  std::optional<Child> started = start_child(command, RunOptions{}, spawn_options, outcome);
  if (!started)
    return outcome;
  auto shared = std::make_shared<Shared>();
  auto child = std::make_shared<Child>(std::move(*started));
  auto reap = [shared, child, this] {
    std::optional<ExitStatus> status = reap_or_let_go(*child, stop_);
    std::lock_guard lock(shared->mutex);
    shared->status = status;
    shared->ended.notify_all();
  };
  // Without a thread to spare, the child is let go at once.
  if (threads_.start(reap) != 0) {
    child->let_go();
    outcome.state = RunOutcome::State::WaitFailed;
    return outcome;
  }
  std::unique_lock lock(shared->mutex);
  if (shared->ended.wait_for(lock, answer_within, [&] { return shared->status.has_value(); })) {
    outcome.state = RunOutcome::State::Exited;
    outcome.status = *shared->status;
    return outcome;
  }
  outcome.state = RunOutcome::State::WaitFailed;
  return outcome;
}

}  // namespace corvane
