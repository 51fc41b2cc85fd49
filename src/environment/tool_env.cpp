/*
 * Builds the environment that child tools run in and turns what a probe did into a result. The
 * constructor computes the variable changes once and keeps them, with the finished block, in a
 * state that copies of a ToolEnv share; methods that change variables clone that state first, so
 * earlier copies keep theirs. A probe takes its command and its options from one env, is run, and
 * goes through probe_answer with the same env, so that the limit named in a time-out note is the
 * one that applied.
 */
#include "environment/tool_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "environment/developer_tools.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// True for a folder as well as a file; stat follows links, so a dangling link counts as missing.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> home_directory(const EnvBlock& env) {
  // An empty or relative value would put directories relative to the working directory at the
  // front of every child's search path, so it counts as unset.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (auto home = env.get(name); home && starts_with(*home, "/"))
      return home;
  }
  return std::nullopt;
}

// Order is priority, as the first folder holding a program wins: the user's script folders, then
// the layout's system folders, then the inherited PATH as one piece. Without a usable home the
// list starts at the system folders.
std::string augmented_search_path(const EnvBlock& env, const MachineLayout& layout) {
  std::vector<std::string> entries;
  if (auto home = home_directory(env)) {
    // Library/Python/3.X/bin: where a framework (python.org) Python puts user scripts on macOS;
    // 3.11 is the oldest Python the CLI runs on.
    for (const char* relative :
         {".local/bin", "bin", "Library/Python/3.14/bin", "Library/Python/3.13/bin",
          "Library/Python/3.12/bin", "Library/Python/3.11/bin"}) {
      entries.push_back(path_text(std::filesystem::path(*home) / relative));
    }
  }
  for (const auto& dir : layout.system_dirs)
    entries.push_back(decode_utf8_lossy(dir));
  // An empty PATH would end the list with an empty entry, which means the working directory.
  if (auto path = env.get("PATH"); path && !path->empty() && is_valid_utf8(*path))
    entries.push_back(*path);
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i)
      joined += ':';
    joined += entries[i];
  }
  return joined;
}

// Asks the git candidates in turn and takes the first whose folder really holds the https helper.
// A candidate that cannot start, runs out of time or exits with an error just passes the turn to
// the next, and no note is left.
std::optional<std::string> find_git_exec_path(const MachineLayout& layout,
                                              std::chrono::milliseconds limit) {
  for (const auto& candidate : layout.git_candidates) {
    // Only an absolute candidate can be ruled out by a file check; a bare name such as "git" has
    // to go through the PATH lookup below.
    if (starts_with(candidate, "/") && !exists(candidate))
      continue;
    Command probe{candidate, {"--exec-path"}};
    // The resolved path serves only the stub check, which has to come before the run so that an
    // inactive developer tool stub is never started.
    const auto path = resolve_program(candidate, probe.env.get("PATH").value_or(""));
    if (path && is_inactive_developer_tool_stub(*path, layout))
      continue;
    RunOptions options;
    options.time_limit = limit;
    options.keep_bytes = kProbeOutputCap;
    RunOutcome run = corvane::run(probe, options);
    if (run.state != RunOutcome::State::Exited || !run.status.success())
      continue;
    std::string dir = trim(decode_utf8_lossy(run.out));
    if (dir.empty())
      continue;
    // A git that answers can still name a folder without the helper, so its word alone is not
    // enough.
    if (exists(dir + "/git-remote-https") || exists(dir + "/git-remote-https.exe"))
      return dir;
  }
  return std::nullopt;
}

namespace {

// The variables every child gets, computed from the host's environment `env`.
std::vector<std::pair<std::string, std::string>> child_changes(const EnvBlock& env,
                                                               const MachineLayout& layout,
                                                               std::chrono::milliseconds limit) {
  // Kept as a list and not only written into the block, because apply() replays it on commands
  // that bring their own environment.
  std::vector<std::pair<std::string, std::string>> changes = {
      {"PATH", augmented_search_path(env, layout)},
      {"PYTHONUNBUFFERED", "1"},
      {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
      {"PIP_PROGRESS_BAR", "on"},
  };
  if (auto exec_path = find_git_exec_path(layout, limit))
    changes.emplace_back("GIT_EXEC_PATH", *exec_path);
  return changes;
}

}  // namespace

void ProbeNotes::add(std::string note) {
  std::lock_guard lock(mutex_);
  notes_.push_back(std::move(note));
}

// The notes are moved out under the lock, which leaves the collector empty for further use.
std::vector<std::string> ProbeNotes::take() {
  std::lock_guard lock(mutex_);
  return std::move(notes_);
}

bool ProbeNotes::empty() {
  std::lock_guard lock(mutex_);
  return notes_.empty();
}

// The changes are computed from the block before any of them is set, so the search path extends
// the inherited PATH. Construction runs the git probes and can wait up to the limit for each
// candidate.
ToolEnv::ToolEnv(const MachineLayout& layout, std::chrono::milliseconds probe_time_limit) {
  auto built = std::make_shared<Built>();
  built->layout = layout;
  built->probe_time_limit = probe_time_limit;
  built->env = EnvBlock::for_children();
  built->changes = child_changes(built->env, layout, probe_time_limit);
  for (const auto& [name, value] : built->changes)
    built->env.set(name, value);
  built_ = std::move(built);
}

ToolEnv::ToolEnv(const HostConfig& config) : ToolEnv(config.layout, config.probe_time_limit) {
  cancel_ = config.stop;
}

Command ToolEnv::command(std::string program, std::vector<std::string> args) const {
  return Command{std::move(program), std::move(args), built_->env};
}

// A bare name is looked up on the children's search path and not on the host's own, so what is
// found here is what a child would find.
std::optional<std::string> ToolEnv::find_program(const std::string& name) const {
  if (name.find('/') != std::string::npos) {
    // A path names the program itself: found when it can be run.
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), X_OK) == 0)
      return name;
    return std::nullopt;
  }
  return resolve_program(name, built_->env.get("PATH").value_or(""));
}

// Removals come after the settings, so a name in both lists ends up unset. That is how
// without_variables wins over an earlier change that is still listed.
void ToolEnv::apply(Command& command) const {
  for (const auto& [name, value] : built_->changes)
    command.env.set(name, value);
  for (const auto& name : built_->removed)
    command.env.unset(name);
}

// The copy holds a plain pointer: `notes` must outlive it and every copy made from it.
ToolEnv ToolEnv::noting_to(ProbeNotes& notes) const {
  ToolEnv copy = *this;
  copy.notes_ = &notes;
  return copy;
}

// The signal is held by pointer too and has to outlive the copy. It replaces the earlier one, so a
// caller that wants both must chain them, as find_python does.
ToolEnv ToolEnv::cancelled_by(const StopSignal& cancel) const {
  ToolEnv copy = *this;
  copy.cancel_ = &cancel;
  return copy;
}

bool ToolEnv::sets(std::string_view name) const {
  for (const auto& change : built_->changes) {
    if (change.first == name)
      return true;
  }
  return false;
}

ToolEnv ToolEnv::with_variables(
    const std::vector<std::pair<std::string, std::string>>& variables) const {
  if (variables.empty())
    return *this;
  auto built = std::make_shared<Built>(*built_);
  for (const auto& [name, value] : variables) {
    built->env.set(name, value);
    // Appended even when the name is already listed: apply() goes in order, so the later value
    // wins.
    built->changes.emplace_back(name, value);
    // Without this, a variable removed earlier and now set again would still be unset by apply().
    std::erase(built->removed, name);
  }
  ToolEnv copy = *this;
  copy.built_ = std::move(built);
  return copy;
}

ToolEnv ToolEnv::without_variables(const std::vector<std::string>& names) const {
  auto built = std::make_shared<Built>(*built_);
  for (const auto& name : names) {
    built->env.unset(name);
    built->removed.push_back(name);
  }
  ToolEnv copy = *this;
  copy.built_ = std::move(built);
  return copy;
}

// Writes seconds without trailing zeros: 2000 ms gives "2" and 2500 ms gives "2.5".
std::string limit_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros of the fraction: for 1050 ms, 1050 without its first
    // digit is "050", trimmed to "05", giving "1.05". The remainder is not zero here, so the loop
    // stops at a nonzero digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0')
      fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

std::string probe_time_out_note(const Command& command, std::chrono::milliseconds limit) {
  std::string shown = command.program;
  for (const auto& arg : command.args)
    shown += " " + arg;
  // The command line may hold an address with its credentials (curl's).
  return "`" + hide_credentials(decode_utf8_lossy(shown)) + "` did not answer within " +
         limit_text(limit) + " s; skipped.";
}

RunOptions probe_options(const ToolEnv& env) {
  RunOptions options;
  options.time_limit = env.probe_time_limit();
  options.cancel = env.cancel();
  options.keep_bytes = kProbeOutputCap;
  return options;
}

// The time-out note goes to the env's collector, if it has one, apart from the result, so a caller
// that looks only at the result still leaves a trace of the skipped probe.
CommandResult probe_answer(const Command& command, const RunOutcome& run, const ToolEnv& env) {
  if (run.timed_out && env.notes())
    env.notes()->add(probe_time_out_note(command, env.probe_time_limit()));
  if (run.state != RunOutcome::State::Exited)
    return CommandResult::failure(run.error, "Failed to start `" + command.program + "`.");
  CommandResult result = captured_result(run);
  // A probe ended at its limit is explained by the time-out note, not by the signal it got.
  if (!run.timed_out && !run.cancelled)
    note_signal(result, command.program, run.status);
  return result;
}

// Adds a line after whatever the program wrote to stderr and leaves the result alone when no
// signal ended it. Only the last path component is shown: "/usr/bin/git" appears as "git".
void note_signal(CommandResult& result, std::string_view program, const ExitStatus& status) {
  if (!status.signaled)
    return;
  std::string description = std::to_string(status.value);
  if (const char* signal = status.signal_name())
    description += std::string(" (") + signal + ")";
  const size_t slash = program.rfind('/');
  const std::string name =
      decode_utf8_lossy(slash == std::string_view::npos ? program : program.substr(slash + 1));
  if (!result.stderr_text.empty())
    result.stderr_text += "\n";
  result.stderr_text += name + " was ended by signal " + description;
}

namespace {

std::string kept_text(const std::string& bytes, size_t dropped) {
  std::string text = trim(decode_utf8_lossy(bytes));
  // The line about dropped bytes starts on a new line only when there is text before it.
  if (dropped > 0)
    text += (text.empty() ? "" : "\n") + not_shown_line(dropped);
  return text;
}

}  // namespace

// Both texts come out trimmed, so callers can test them for emptiness or use a printed path
// without removing the final newline.
CommandResult captured_result(const RunOutcome& run) {
  return CommandResult{run.status.success(), kept_text(run.out, run.out_dropped),
                       kept_text(run.err, run.err_dropped), std::nullopt};
}

}  // namespace corvane
