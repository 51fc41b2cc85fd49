// The options every child of an install runs with: the install's cancel and its observer.
#pragma once

#include <string_view>

#include "installer/install_context.h"
#include "support/process.h"

namespace corvane {

// A tool run of the install: the install's cancel signal, its observer told of `stage`.
RunOptions install_run_options(const InstallContext& context, std::string_view stage);

// A short check of the install (a probe): the same, within the probe time limit and cap.
RunOptions install_probe_options(const InstallContext& context, std::string_view stage);

}  // namespace corvane
