// The install_cli command: the staged install of the CLI with progress events.
#pragma once

#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/records.h"
#include "installer/install_cancel.h"
#include "support/settings.h"

namespace corvane {

// Runs the whole pipeline on the calling thread, sending install-progress events to `sink`.
// With `source_file` (a .tar.gz, .whl or source folder) nothing is downloaded. A cancel through
// `cancel` ends the running tool and the install, with nothing left half-made.
CommandResult install_cli(const HostConfig& config, EventSink& sink,
                          const std::optional<std::string>& source_file = std::nullopt,
                          CancelToken* cancel = nullptr);

}  // namespace corvane
