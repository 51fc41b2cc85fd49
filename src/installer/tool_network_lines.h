// What the lines of git, pip and pipx say about the network, read by their own words.
#pragma once

#include <string_view>

#include "core/records.h"
#include "environment/network_cause.h"

namespace corvane {

// The first line of `output` that tells a network cause decides; kNone when none does.
NetworkFailure diagnose_tool_output(std::string_view output);

// When the output of a failed run of git, pip or pipx tells a network cause, puts what happened
// in its stderr and what to do in its hint, and answers the cause; kNone (and `failed` as it was)
// when it tells none.
NetworkFailure explain_network_failure(CommandResult& failed);

}  // namespace corvane
