#include "commands/cli_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// A subcommand that has no limit of its own gets the longest one.
std::chrono::seconds time_limit_of(const Settings& settings, const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "init")
    return std::chrono::seconds(settings.init_time_limit_seconds);
  return std::chrono::seconds(
      std::max(settings.init_time_limit_seconds, settings.gather_time_limit_seconds));
}

CommandResult stopped(CvnEnd* end) {
  if (end)
    *end = CvnEnd::Stopped;
  return CommandResult::failure("Stopped.");
}

Command cli_command(const CliInvocation& cli, const std::vector<std::string>& args,
                    const ToolEnv& env) {
  std::vector<std::string> all = cli.leading_args;
  all.insert(all.end(), args.begin(), args.end());
  Command command = env.command(cli.program, std::move(all));
  if (cli.source_dir)
    command.env.set("PYTHONPATH", (std::filesystem::path(*cli.source_dir) / "src").string());
  return command;
}

bool stop_requested(const ToolEnv& env) {
  return env.cancel() && env.cancel()->raised();
}

}  // namespace

std::string duration_text(std::chrono::seconds duration) {
  const long long seconds = duration.count();
  if (seconds > 0 && seconds % 60 == 0) {
    const long long minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

CommandResult run_cvn(const HostConfig& config, const std::vector<std::string>& args,
                      std::optional<std::string_view> input) {
  return run_cvn(config, ToolEnv(config), args, input);
}

CommandResult run_cvn(const HostConfig& config, const ToolEnv& env,
                      const std::vector<std::string>& args, std::optional<std::string_view> input,
                      CvnEnd* end) {
  if (end)
    *end = CvnEnd::Answered;
  if (stop_requested(env))
    return stopped(end);
  std::optional<CliInvocation> cli = locate_cli(config, env);
  // Locating asks probes, which a stop ends too: their failure says nothing about the CLI.
  if (stop_requested(env))
    return stopped(end);
  if (!cli)
    return cli_not_found_result();

  // A CLI that hangs (a stalled model call) must not keep the page busy for ever: it ends with
  // its process group at its limit, on the page's Stop and when the host stops.
  const std::chrono::seconds limit = time_limit_of(config.settings, args);
  RunOptions options;
  options.input = input;
  options.cancel = env.cancel();
  options.time_limit = limit;
  RunOutcome run = corvane::run(cli_command(*cli, args, env), options);
  if (run.cancelled)
    return stopped(end);
  if (run.timed_out) {
    if (end)
      *end = CvnEnd::TimedOut;
    const std::string subcommand = args.empty() ? "" : " " + decode_utf8_lossy(args.front());
    CommandResult result = CommandResult::failure("cvn" + subcommand + " did not finish within " +
                                                  duration_text(limit) + ".");
    // What it said before it hung may tell why.
    const CommandResult said = captured_result(run);
    result.stdout_text = said.stdout_text;
    if (!said.stderr_text.empty())
      result.stderr_text += "\n\n" + said.stderr_text;
    return result;
  }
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
