// The prerequisite report: Python, pipx, the installed and the latest CLI.
#pragma once

#include "core/records.h"
#include "support/settings.h"

namespace corvane {

OrderedJson check_prerequisites(const HostConfig& config);

}  // namespace corvane
