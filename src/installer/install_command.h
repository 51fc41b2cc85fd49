// The install_cli command: the staged install of the CLI with progress events.
#pragma once

#include "core/event_sink.h"
#include "core/records.h"
#include "installer/install_cancel.h"
#include "support/settings.h"

namespace corvane {

// Runs the whole pipeline on the calling thread, sending install-progress events to `sink`.
// A cancel through `cancel` ends the running tool and the install, with nothing left half-made.
CommandResult install_cli(const HostConfig& config, EventSink& sink, CancelToken* cancel = nullptr);

}  // namespace corvane
