#include "installer/login_shell.h"

#include <pwd.h>
#include <unistd.h>

#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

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
                            RunObserver* observer, const StopSignal* cancel) {
  LoginLookup lookup;
  // The host's own environment: the wizard's augmented search path would find `cvn` anyway.
  const Command command{shell, {"-l", "-c", "command -v cvn"}};
  RunOptions options;
  options.time_limit = limit;
  options.cancel = cancel;
  options.keep_bytes = kProbeOutputCap;
  options.observer = observer;
  options.stage = "Verifying";
  // Start-up files may leave a program running that holds the pipes open, so the shell's own
  // end counts, not the end of its output.
  options.pipe_grace = std::chrono::milliseconds(0);
  options.end_leftovers = true;
  const RunOutcome run = corvane::run(command, options);
  if (run.state == RunOutcome::State::StartFailed) {
    lookup.problem = "it could not be started (" + run.error + ")";
  } else if (run.timed_out) {
    lookup.problem = "it gave no answer within " + std::to_string(limit.count() / 1000) + " s";
  } else if (run.cancelled) {
    lookup.problem = "the install was cancelled";
  } else if (run.state == RunOutcome::State::WaitFailed) {
    lookup.problem = "it could not be waited for (" + run.error + ")";
  } else if (run.status.signaled) {
    lookup.problem = "it ended with " + run.status.describe();
  } else {
    std::string answer = last_line(decode_utf8_lossy(run.out));
    if (run.status.success() && !answer.empty()) {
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
