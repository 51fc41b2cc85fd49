/*
 * Runs a short command and returns its captured result, telling an observer about the run when the
 * context has one. Without an observer the outcome goes straight to probe_result. With one, lines
 * are gathered here as they arrive and put back into the outcome, so both ways end in
 * probe_result.
 */
#include "installer/observed_run.h"

#include "environment/tool_env.h"
#include "support/text.h"

namespace corvane {

CommandResult run_captured_observed(const InstallContext& context, std::string_view stage,
                                    const std::string& program,
                                    const std::vector<std::string>& args,
                                    std::optional<std::chrono::milliseconds> time_limit) {
  RunObserver* const observer = context.observer;
  Command command = context.env.command(program, args);
  RunOptions options = probe_options(context.env);
  if (time_limit)
    options.time_limit = time_limit;
  if (!observer) {
    RunOutcome run = corvane::run(command, options);
    return probe_result(program, command, run, context.env);
  }
  observer->run_started(command, stage);
  // The observer hears each line as it comes; the answer keeps both outputs apart.
  std::string out, err;
  // The callback holds references to these locals, so the run must end before this function
  // returns.
  options.on_line = [&](OutputStream stream, std::string_view raw) {
    (stream == OutputStream::Out ? out : err).append(raw).push_back('\n');
    // The result keeps the raw bytes and blank lines; the observer gets decoded text without them.
    const std::string decoded = decode_utf8_lossy(raw);
    if (std::string_view line = trimmed_end(decoded); !line.empty())
      observer->run_line(line);
  };
  RunOutcome run = corvane::run(command, options);
  if (run.state != RunOutcome::State::Exited) {
    observer->run_ended(std::nullopt, run.error);
    return CommandResult::failure(run.error, "Failed to start `" + program + "`.");
  }
  observer->run_ended(run.status, "");
  run.out = std::move(out);
  run.err = std::move(err);
  return probe_result(program, command, run, context.env);
}

}  // namespace corvane
