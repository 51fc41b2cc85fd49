#include <filesystem>

#include "commands/project_commands.h"
#include "commands/project_path.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr const char* kOpenHint = "Could not open the folder in the file manager.";

}  // namespace

CommandResult open_folder(const HostConfig& config, const std::string& path) {
  const std::string typed = trim(path);
  if (typed.empty()) {
    return CommandResult::failure("No project folder selected.",
                                  "Pick a project folder on the New project step first.");
  }
  const std::optional<std::string> absolute = absolute_project_path(typed);
  if (!absolute)
    return CommandResult::failure(kNotFullPath);
  const std::string& folder = *absolute;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return CommandResult::failure("Not a folder: " + folder, "Choose an existing project folder.");

  // The file manager talks to the user, not to us: the opener keeps the host's streams. It gets
  // the plain child environment: a file manager needs none of the tools' settings. An opener
  // that fails says so at once; one that stays (it may be the file manager itself) is let go.
  BackgroundRuns own_runs;
  BackgroundRuns& runs = config.openers ? *config.openers : own_runs;
  const RunOutcome run = runs.start(Command{opener_program(), {folder}}, kOpenerAnswerWait);
  if (run.state == RunOutcome::State::StartFailed)
    return CommandResult::failure(run.error, kOpenHint);
  if (run.exited() && !run.status.success())
    return CommandResult::failure("Open folder exited with " + run.status.describe());
  return CommandResult{true, folder, "", std::nullopt};
}

}  // namespace corvane
