// The installer's short captured runs (probes and checks), reported to the install's observer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "installer/install_context.h"

namespace corvane {

// run_captured, with the child's start, output lines and end told to `context.observer`;
// `time_limit` in place of the probe time limit.
CommandResult run_captured_observed(
    const InstallContext& context, std::string_view stage, const std::string& program,
    const std::vector<std::string>& args,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace corvane
