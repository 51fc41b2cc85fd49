// Runs one installer tool with both of its outputs streamed, line by line, as progress events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/records.h"
#include "environment/tool_env.h"
#include "installer/run_observer.h"
#include "support/process.h"

namespace corvane {

// What a caller's own reading makes of one output line.
struct LineVerdict {
  enum class Kind {
    kRule,  // shown and collected as it is, its percent from the progress rule
    kDrop,  // neither shown nor collected
    kShow,  // `line` shown and collected in its place, at `percent` (never below the run's)
  };
  Kind kind = Kind::kRule;
  uint8_t percent = 0;
  std::string line;

  static LineVerdict rule() { return {Kind::kRule, 0, {}}; }
  static LineVerdict drop() { return {Kind::kDrop, 0, {}}; }
  static LineVerdict show(uint8_t percent, std::string line) {
    return {Kind::kShow, percent, std::move(line)};
  }
};

struct StreamOptions {
  // A carriage return ends a line too: the tool redraws its progress in place.
  bool redraws = false;
  // The whole run ends with its process group when the limit passes.
  std::optional<std::chrono::milliseconds> time_limit;
  // In place of the env's cancel signal; it must have that signal among its parents, so that a
  // step can stop its own tool while the install's cancel still reaches it.
  const StopSignal* cancel = nullptr;
  // Asked first for every non-empty line.
  std::function<LineVerdict(std::string_view line)> read_line;
};

// How a streamed run ended, beyond its result.
struct StreamedRun {
  CommandResult result;
  bool exited = false;  // it ran and was waited for; `status` holds how it ended
  ExitStatus status;
  bool timed_out = false;
  bool cancelled = false;  // ended when the cancel signal (or one of its parents) rose
};

// Applies the child environment to `command`, starts it and sends one event (with `stage`) per
// non-empty output line, the percent moving from `start_percent` by the progress rule. Both
// streams end up interleaved in `stdout`; `ok` is a normal exit with status 0. `observer`, when
// given, hears of the start, every kept line and the end. The env's cancel signal ends the tool
// together with its process group. A password in an address of a line is never shown.
CommandResult run_streamed(Command command, std::string_view stage, uint8_t start_percent,
                           EventSink& sink, const ToolEnv& env, RunObserver* observer = nullptr);

StreamedRun run_streamed_with(Command command, std::string_view stage, uint8_t start_percent,
                              EventSink& sink, const ToolEnv& env, RunObserver* observer,
                              const StreamOptions& options);

}  // namespace corvane
