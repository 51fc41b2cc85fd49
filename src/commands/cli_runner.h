// Runs the cvn CLI once and turns what happened into a CommandResult.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "environment/tool_env.h"
#include "support/settings.h"

namespace corvane {

// The run ends with its process group at the subcommand's time limit (settings), and when the
// env's cancel signal rises (the page's Stop, the host's stop): then it answers "Stopped.".
// Without `input` the CLI's stdin is empty; with it those bytes are fed through a pipe.
CommandResult run_cvn(const HostConfig& config, const std::vector<std::string>& args,
                      std::optional<std::string_view> input = std::nullopt);

// How a run_cvn call ended, for a caller that decides what to run next: a run the host ended
// is not retried.
enum class CvnEnd { Answered, Stopped, TimedOut };

// The same within a command call that has built its child environment already; `end` (when
// given) learns how it ended.
CommandResult run_cvn(const HostConfig& config, const ToolEnv& env,
                      const std::vector<std::string>& args,
                      std::optional<std::string_view> input = std::nullopt, CvnEnd* end = nullptr);

// "2 minutes", "1 minute", "90 seconds".
std::string duration_text(std::chrono::seconds duration);

}  // namespace corvane
