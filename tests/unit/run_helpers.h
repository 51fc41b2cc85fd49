// Runs as the host's code makes them, for tests that look at one kind of run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/records.h"
#include "environment/tool_env.h"
#include "installer/streamed_run.h"
#include "support/process.h"

namespace corvane::testing {

// A discovery probe of `program`, answered as the host's probes are.
inline CommandResult probe(const std::string& program, std::vector<std::string> args,
                           const ToolEnv& env) {
  const Command command = env.command(program, std::move(args));
  return probe_answer(command, run(command, probe_options(env)), env);
}

// An installer tool's streamed run with the env's cancel, answered as the installer's are.
inline StreamedRun streamed_run(Command command, std::string_view stage, uint8_t start_percent,
                                EventSink& sink, const ToolEnv& env,
                                RunObserver* observer = nullptr) {
  env.apply(command);
  StreamedLines lines(stage, start_percent, sink);
  RunOptions options;
  options.cancel = env.cancel();
  options.observer = observer;
  return lines.result(command, run(command, lines.options(options)));
}

inline CommandResult streamed(Command command, std::string_view stage, uint8_t start_percent,
                              EventSink& sink, const ToolEnv& env) {
  return streamed_run(std::move(command), stage, start_percent, sink, env).result;
}

}  // namespace corvane::testing
