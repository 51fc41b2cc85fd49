// What every installer step works with: the host's settings and machine layout, and the sink
// that takes its progress events.
#pragma once

#include "core/event_sink.h"
#include "environment/tool_env.h"
#include "installer/install_cancel.h"
#include "installer/run_observer.h"
#include "support/settings.h"

namespace corvane {

struct InstallContext {
  const HostConfig& config;
  EventSink& sink;
  const ToolEnv& env;                   // built once for the whole install
  InstallObserver* observer = nullptr;  // hears of the interpreter and every child started
  CancelToken* cancel = nullptr;        // none when the install cannot be cancelled

  // A cancelled install takes no further step, not even a fallback.
  bool cancelled() const { return cancel && cancel->cancelled(); }
};

}  // namespace corvane
