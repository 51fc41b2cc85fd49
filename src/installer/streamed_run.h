// Runs one installer tool with both of its outputs streamed, line by line, as progress events.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/event_sink.h"
#include "core/records.h"
#include "environment/tool_env.h"
#include "installer/run_observer.h"
#include "support/process.h"

namespace corvane {

// Applies the child environment to `command`, starts it and sends one event (with `stage`) per
// non-empty output line, the percent moving from `start_percent` by the progress rule. Both
// streams end up interleaved in `stdout`; `ok` is a normal exit with status 0. `observer`, when
// given, hears of the start, every kept line and the end. The env's cancel signal ends the tool
// together with its process group.
CommandResult run_streamed(Command command, std::string_view stage, uint8_t start_percent,
                           EventSink& sink, const ToolEnv& env, RunObserver* observer = nullptr);

}  // namespace corvane
