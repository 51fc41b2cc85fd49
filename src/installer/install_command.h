// The install_cli command: the staged install of the CLI with progress events.
#pragma once

#include <optional>
#include <string>

#include "core/event_sink.h"
#include "installer/install_cancel.h"
#include "installer/install_result.h"
#include "support/process.h"
#include "support/settings.h"

namespace corvane {

// Runs the whole pipeline on the calling thread, sending install-progress events to `sink`.
// With `source_file` (a .tar.gz, .whl or source folder) nothing is downloaded. A cancel through
// `cancel` ends the running tool (every child of the install polls it) and the install, with
// nothing left half-made: no fallback starts, a new `cvn` link and the work folder are removed.
// The answer says whether it installed, failed or was cancelled, and why.
InstallResult install_cli(const HostConfig& config, EventSink& sink,
                          const std::optional<std::string>& source_file = std::nullopt,
                          const StopSignal* cancel = nullptr);

// The page's install_cli command: the install above, one at a time through `installs` (which
// `cancel_install` reaches) and stopped with the host (`config.stop`). While another install or a
// removal runs it answers at once that an install is already running, and starts nothing.
InstallResult install_cli_command(const HostConfig& config, InstallControl& installs,
                                  EventSink& sink, const std::optional<std::string>& source_file);

}  // namespace corvane
