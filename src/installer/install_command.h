// The install_cli command: the staged install of the CLI with progress events.
#pragma once

#include "core/event_sink.h"
#include "core/records.h"
#include "support/settings.h"

namespace corvane {

// Runs the whole pipeline on the calling thread, sending install-progress events to `sink`.
CommandResult install_cli(const HostConfig& config, EventSink& sink);

}  // namespace corvane
