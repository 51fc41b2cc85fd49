// The prerequisite report: Python, pipx, the installed and the latest CLI.
#pragma once

#include "commands/records.h"
#include "support/settings.h"

namespace corvane {

// "linux" or "macos": the system this build is for.
const char* build_platform();

OrderedJson check_prerequisites(const HostConfig& config);

}  // namespace corvane
