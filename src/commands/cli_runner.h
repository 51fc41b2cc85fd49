// Runs the cvn CLI once and turns what happened into a CommandResult.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "support/settings.h"

namespace corvane {

// Without `input` the CLI's stdin is empty; with it those bytes are fed through a pipe.
CommandResult run_cvn(const HostConfig& config, const std::vector<std::string>& args,
                      std::optional<std::string_view> input = std::nullopt);

}  // namespace corvane
