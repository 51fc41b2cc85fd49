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
  // Set when the package index cannot be reached: the only places pip may look (never empty
  // then). pipx gets them as its own find-links options (PIP_FIND_LINKS is kept from it), so that
  // its refresh of its shared venv fails at once instead of reinstalling pip, setuptools and
  // wheel from them.
  std::vector<std::string> offline_find_links = {};

  // pip is kept off its package index. pipx's refresh of its shared venv then fails for that,
  // which alone is no sign of a broken pipx.
  bool offline() const { return !offline_find_links.empty(); }
  // A cancelled install takes no further step, not even a fallback.
  bool cancelled() const { return env.cancel() && env.cancel()->raised(); }
};

}  // namespace corvane
