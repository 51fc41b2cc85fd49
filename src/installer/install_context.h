// What every installer step works with: the host's settings and machine layout, and the sink
// that takes its progress events.
#pragma once

#include "core/event_sink.h"
#include "support/settings.h"

namespace corvane {

struct InstallContext {
  const HostConfig& config;
  EventSink& sink;
};

}  // namespace corvane
