#include "commands/cli_runner.h"
#include "commands/project_commands.h"
#include "commands/project_path.h"
#include "environment/tool_env.h"
#include "support/text.h"

namespace corvane {

CommandResult init_project(const HostConfig& config, const std::string& path,
                           const std::string& name, bool force) {
  const std::string typed = trim(path);
  const std::string product = trim(name);
  if (typed.empty())
    return CommandResult::failure("Choose a project folder.");
  const std::optional<std::string> absolute = absolute_project_path(typed);
  if (!absolute)
    return CommandResult::failure(kNotFullPath);
  const std::string& folder = *absolute;
  if (product.empty())
    return CommandResult::failure("Enter a product name.");

  // A name that starts with "-" would otherwise read as an option of its own.
  std::vector<std::string> args =
      product.starts_with('-') ? std::vector<std::string>{"init", folder, "--name=" + product}
                               : std::vector<std::string>{"init", folder, "--name", product};
  if (force)
    args.push_back("--force");
  const ToolEnv env(config);
  CvnEnd end = CvnEnd::Answered;
  CommandResult result = run_cvn(config, env, args, std::nullopt, &end);

  if (result.ok) {
    result.hint =
        "Next: gather Quorvex-shaped specs from natural language, or skip to the "
        "terminal in `" +
        folder + "`.";
  } else if (end == CvnEnd::Answered && !result.hint && !env.find_program("cvn")) {
    // A CLI from a source checkout failed and no installed one exists to fall back on. (A run
    // the host ended says nothing about the CLI.)
    result.hint = "Install or upgrade the CLI, then retry.";
  }
  return result;
}

}  // namespace corvane
