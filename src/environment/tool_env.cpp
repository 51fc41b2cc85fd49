#include "environment/tool_env.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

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

std::string augmented_search_path(const EnvBlock& env, const MachineLayout& layout) {
  std::vector<std::string> entries;
  if (auto home = home_directory(env)) {
    for (const char* relative : {".local/bin", "bin", "Library/Python/3.14/bin",
                                 "Library/Python/3.13/bin", "Library/Python/3.12/bin"}) {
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

std::optional<std::string> find_git_exec_path(const MachineLayout& layout) {
  for (const auto& candidate : layout.git_candidates) {
    if (starts_with(candidate, "/") && !exists(candidate))
      continue;
    RunOutcome run = run_to_completion(Command{candidate, {"--exec-path"}});
    if (run.state != RunOutcome::State::Exited || !run.status.success())
      continue;
    std::string dir = trim(decode_utf8_lossy(run.out));
    if (dir.empty())
      continue;
    if (exists(dir + "/git-remote-https") || exists(dir + "/git-remote-https.exe"))
      return dir;
  }
  return std::nullopt;
}

void apply_tool_env(Command& command, const MachineLayout& layout) {
  command.env.set("PATH", augmented_search_path(command.env, layout));
  command.env.set("PYTHONUNBUFFERED", "1");
  command.env.set("PIP_DISABLE_PIP_VERSION_CHECK", "1");
  command.env.set("PIP_PROGRESS_BAR", "on");
  if (auto exec_path = find_git_exec_path(layout))
    command.env.set("GIT_EXEC_PATH", *exec_path);
}

Command tool_command(const std::string& program, std::vector<std::string> args,
                     const MachineLayout& layout) {
  Command command{program, std::move(args)};
  apply_tool_env(command, layout);
  return command;
}

std::optional<std::string> find_on_path(const std::string& name, const MachineLayout& layout) {
  RunOutcome run = run_to_completion(tool_command("which", {name}, layout));
  if (run.state != RunOutcome::State::Exited || !run.status.success())
    return std::nullopt;
  std::string text = decode_utf8_lossy(run.out);
  std::string first = trim(std::string_view(text).substr(0, text.find('\n')));
  if (first.empty())
    return std::nullopt;
  return first;
}

CommandResult run_captured(const std::string& program, const std::vector<std::string>& args,
                           const MachineLayout& layout) {
  RunOutcome run = run_to_completion(tool_command(program, args, layout));
  if (run.state != RunOutcome::State::Exited) {
    return CommandResult::failure(run.error, "Failed to start `" + program + "`.");
  }
  CommandResult result = captured_result(run);
  note_signal(result, program, run.status);
  return result;
}

void note_signal(CommandResult& result, std::string_view program, const ExitStatus& status) {
  if (!status.signaled)
    return;
  std::string description = status.describe();  // "signal: N (NAME)"
  constexpr std::string_view kPrefix = "signal: ";
  if (description.starts_with(kPrefix))
    description.erase(0, kPrefix.size());
  const size_t slash = program.rfind('/');
  const std::string name =
      decode_utf8_lossy(slash == std::string_view::npos ? program : program.substr(slash + 1));
  if (!result.stderr_text.empty())
    result.stderr_text += "\n";
  result.stderr_text += name + " was ended by signal " + description;
}

CommandResult captured_result(const RunOutcome& run) {
  return CommandResult{run.status.success(), trim(decode_utf8_lossy(run.out)),
                       trim(decode_utf8_lossy(run.err)), std::nullopt};
}

}  // namespace corvane
