#include "installer/login_shell.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "installer/observed_run.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Whether the child has ended, without reaping it (the Child still waits for it).
bool has_exited(const Child& child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid != 0;
}

// Reads what is there now; false at end of stream or on an error.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    into.append(buffer, static_cast<size_t>(n));
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0)
      return true;
  }
}

std::string last_line(std::string_view text) {
  std::string_view rest = trimmed(text);
  size_t feed = rest.rfind('\n');
  return trim(feed == std::string_view::npos ? rest : rest.substr(feed + 1));
}

}  // namespace

std::optional<std::string> login_shell(const EnvBlock& env) {
  if (auto shell = env.get("SHELL"); shell && !shell->empty())
    return shell;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell && *entry->pw_shell)
    return std::string(entry->pw_shell);
  return std::nullopt;
}

std::string shell_name(const std::string& shell) {
  std::string name = fs::path(shell).filename().string();
  if (name.starts_with("-"))
    name.erase(0, 1);
  return name;
}

LoginLookup ask_login_shell(const std::string& shell, std::chrono::milliseconds limit,
                            RunObserver* observer) {
  LoginLookup lookup;
  SpawnOptions options;
  options.new_process_group = true;
  // The host's own environment: the wizard's augmented search path would find `cvn` anyway.
  const Command command{shell, {"-l", "-c", "command -v cvn"}};
  if (observer)
    observer->run_started(command, "Verifying");
  SpawnResult started = spawn(command, options);
  if (!started.child) {
    lookup.problem = "it could not be started (" + started.error + ")";
    if (observer)
      observer->run_ended(std::nullopt, started.error);
    return lookup;
  }
  Child& child = *started.child;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out, err;
  bool out_open = true, err_open = true, exited = false, late = false;
  // Start-up files may leave a program running that holds the pipes open, so the shell's own
  // end counts, not the end of its output.
  while ((out_open || err_open) && !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd fds[2] = {{out_open ? child.stdout_pipe().get() : -1, POLLIN, 0},
                     {err_open ? child.stderr_pipe().get() : -1, POLLIN, 0}};
    int slice = static_cast<int>(std::min<long long>(left.count(), 50));
    if (poll(fds, 2, slice) < 0 && errno != EINTR)
      break;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      out_open = drain(child.stdout_pipe().get(), out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      err_open = drain(child.stderr_pipe().get(), err);
    exited = has_exited(child);
  }
  // Both outputs may end a moment before the shell itself does.
  while (!exited && !late) {
    if (std::chrono::steady_clock::now() >= deadline) {
      late = true;
      break;
    }
    poll(nullptr, 0, 10);
    exited = has_exited(child);
  }
  if (exited && out_open) {
    pollfd ready{child.stdout_pipe().get(), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0)
      drain(child.stdout_pipe().get(), out);
  }
  child.kill_process_group(SIGKILL);
  child.stdout_pipe().reset();
  child.stderr_pipe().reset();
  std::string error;
  std::optional<ExitStatus> status = child.wait(&error);
  if (observer) {
    observe_lines(*observer, decode_utf8_lossy(out));
    observe_lines(*observer, decode_utf8_lossy(err));
    observer->run_ended(late && !exited ? std::nullopt : status,
                        late && !exited ? "no answer within the time limit" : error);
  }
  if (late && !exited) {
    lookup.problem = "it gave no answer within " + std::to_string(limit.count() / 1000) + " s";
  } else if (!status) {
    lookup.problem = "it could not be waited for (" + error + ")";
  } else if (status->signaled) {
    lookup.problem = "it ended with " + status->describe();
  } else {
    std::string answer = last_line(decode_utf8_lossy(out));
    if (status->success() && !answer.empty()) {
      lookup.answer = LoginLookup::Answer::kFound;
      lookup.found_at = std::move(answer);
    } else {
      lookup.answer = LoginLookup::Answer::kNotFound;
    }
  }
  return lookup;
}

std::vector<fs::path> startup_files(const std::string& name, const fs::path& home) {
  std::error_code ec;
  if (name == "bash") {
    std::vector<fs::path> files = {home / ".profile"};
    // A login bash reads ~/.bash_profile or ~/.bash_login instead of ~/.profile when one exists;
    // those usually read ~/.bashrc, which every interactive bash reads too.
    bool profile_skipped =
        fs::exists(home / ".bash_profile", ec) || fs::exists(home / ".bash_login", ec);
    if (profile_skipped && fs::exists(home / ".bashrc", ec))
      files.push_back(home / ".bashrc");
    return files;
  }
  if (name == "sh" || name == "dash")
    return {home / ".profile"};
  if (name == "zsh")
    return {home / ".zprofile"};
  if (name == "fish")
    return {home / ".config/fish/conf.d/corvane.fish"};
  return {};
}

}  // namespace corvane
