// How to start the cvn CLI on this machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "support/settings.h"

namespace corvane {

struct CliInvocation {
  std::string program;
  std::vector<std::string> leading_args;  // empty, or "-m", "cvn_cli"
  std::optional<std::string> source_dir;  // a source checkout in use
};

// A source checkout named by CVN_CLI_SRC, then the development checkout, then `cvn` on the
// augmented search path; nothing when none of them can be started.
std::optional<CliInvocation> locate_cli(const HostConfig& config);

// The answer when locate_cli finds nothing.
CommandResult cli_not_found_result();

}  // namespace corvane
