// The command calls the page may stop (its Stop button), as one dispatcher sees them: each call
// holds a stop signal of its own for as long as it runs, and a stop raises every one.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "support/process.h"

namespace corvane {

class CommandStops {
 public:
  // The stop signal of a new call; it also rises with `parent` (the host's stop). The call holds
  // it while it runs.
  std::shared_ptr<StopSignal> begin(const StopSignal* parent = nullptr);
  // Raises the signal of every call still running; false when none runs.
  bool stop();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<StopSignal>> running_;
};

}  // namespace corvane
