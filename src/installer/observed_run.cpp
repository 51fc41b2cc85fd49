#include "installer/observed_run.h"

#include "environment/tool_env.h"
#include "support/text.h"

namespace corvane {

void observe_lines(RunObserver& observer, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos)
      feed = text.size();
    std::string_view line = trimmed_end(text.substr(at, feed - at));
    if (!line.empty())
      observer.run_line(line);
    at = feed + 1;
  }
}

CommandResult run_captured_observed(const InstallContext& context, std::string_view stage,
                                    const std::string& program,
                                    const std::vector<std::string>& args) {
  if (!context.observer)
    return run_captured(program, args, context.env);
  Command command = context.env.command(program, args);
  context.observer->run_started(command, stage);
  RunOptions options;
  options.time_limit = context.env.probe_time_limit();
  options.cancel = context.env.cancel();
  RunOutcome run = run_to_completion(command, options);
  if (run.state != RunOutcome::State::Exited) {
    context.observer->run_ended(std::nullopt, run.error);
    return CommandResult::failure(run.error, "Failed to start `" + program + "`.");
  }
  observe_lines(*context.observer, decode_utf8_lossy(run.out));
  observe_lines(*context.observer, decode_utf8_lossy(run.err));
  context.observer->run_ended(run.status, "");
  return captured_result(run);
}

}  // namespace corvane
