// `corvane-setup --check`: the prerequisite check in a terminal, without a window or a display.
#pragma once

#include <string>

#include "support/settings.h"

namespace corvane {

// Exit statuses of the check.
inline constexpr int kCheckReady = 0;
inline constexpr int kCheckNotReady = 1;

struct CheckOutput {
  std::string text;  // for stdout
  int status = kCheckNotReady;
};

// The same check as the window's Prerequisites screen: the text report, or with `json` the
// check's answer as one JSON object on one line. A working cvn that the user's login shell does
// not find is a warning whose next command puts its folder on that shell's PATH.
CheckOutput run_check_command(const HostConfig& config, bool json);

}  // namespace corvane
