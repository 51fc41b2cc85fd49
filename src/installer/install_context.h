// What every installer step works with: the host's settings and machine layout, and the sink
// that takes its progress events.
#pragma once

#include <string>
#include <vector>

#include "core/event_sink.h"
#include "environment/tool_env.h"
#include "installer/run_observer.h"
#include "support/settings.h"

namespace corvane {

struct InstallContext {
  const HostConfig& config;
  EventSink& sink;
  // Built once for the whole install; it carries the install's cancel signal (none when the
  // install cannot be cancelled), which every child of the install polls.
  const ToolEnv& env;
  InstallObserver* observer = nullptr;  // hears of the interpreter and every child started
  // pip is kept off its package index, which cannot be reached: pipx's refresh of its shared
  // venv then fails for that, and that alone is no sign of a broken pipx.
  bool offline = false;
  // Offline: the folders pipx's pip takes packages from, as find-links options for pipx itself
  // (PIP_FIND_LINKS is then kept from pipx), so that its refresh of its shared venv fails at
  // once instead of reinstalling pip, setuptools and wheel from them.
  std::vector<std::string> pipx_find_links = {};

  // A cancelled install takes no further step, not even a fallback.
  bool cancelled() const { return env.cancel() && env.cancel()->raised(); }
};

}  // namespace corvane
