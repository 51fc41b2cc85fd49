#include "commands/cli_runner.h"

#include <cerrno>
#include <filesystem>

#include "environment/cli_location.h"
#include "environment/tool_env.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kMissingModule = "No module named cvn_cli";
constexpr const char* kTooLong =
    "A value is too long to pass to `cvn`. Use a shorter project folder path or product name, "
    "then retry.";

Command cli_command(const CliInvocation& cli, const std::vector<std::string>& args,
                    const ToolEnv& env) {
  std::vector<std::string> all = cli.leading_args;
  all.insert(all.end(), args.begin(), args.end());
  Command command = env.command(cli.program, std::move(all));
  if (cli.source_dir)
    command.env.set("PYTHONPATH", (std::filesystem::path(*cli.source_dir) / "src").string());
  return command;
}

}  // namespace

CommandResult run_cvn(const HostConfig& config, const std::vector<std::string>& args,
                      std::optional<std::string_view> input) {
  return run_cvn(config, ToolEnv(config), args, input);
}

CommandResult run_cvn(const HostConfig& config, const ToolEnv& env,
                      const std::vector<std::string>& args, std::optional<std::string_view> input) {
  std::optional<CliInvocation> cli = locate_cli(config, env);
  if (!cli)
    return cli_not_found_result();

  // The CLI's own work has no time limit (only the probes that locate it do), but it ends when
  // the host stops.
  RunOptions options;
  options.input = input;
  options.cancel = env.cancel();
  RunOutcome run = corvane::run(cli_command(*cli, args, env), options);
  // Without input there is nothing between start and wait that could fail on its own, so a
  // failed wait reads like a failed start.
  if (run.state == RunOutcome::State::StartFailed ||
      (run.state == RunOutcome::State::WaitFailed && !input)) {
    // The system refuses arguments beyond its size limit; the program itself is fine.
    if (run.error_number == E2BIG)
      return CommandResult::failure(run.error, kTooLong);
    return CommandResult::failure(run.error,
                                  "Failed to start `" + decode_utf8_lossy(cli->program) + "`.");
  }
  if (run.state == RunOutcome::State::WaitFailed)
    return CommandResult::failure(run.error, "Failed to run `cvn`.");

  CommandResult result = captured_result(run);
  note_signal(result, "cvn", run.status);
  if (!result.ok && (contains(result.stdout_text, kMissingModule) ||
                     contains(result.stderr_text, kMissingModule)))
    result.hint = "The selected Python does not have `cvn`. Install the CLI, then retry.";
  return result;
}

}  // namespace corvane
