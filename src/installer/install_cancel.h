// Cancelling a running install from another thread: one signal that the pipeline checks between
// its steps and that every child of the install polls, so a cancel ends whatever runs.
#pragma once

#include <memory>
#include <mutex>

#include "support/process.h"

namespace corvane {

// The install that runs now, if any, as the command layer sees it.
class InstallControl {
 public:
  // The cancel signal of a new install, which becomes the one a cancel reaches; the install
  // holds it for as long as it runs. It also rises with `parent` (the host's stop).
  std::shared_ptr<StopSignal> begin(const StopSignal* parent = nullptr);
  // Cancels the running install; false when none runs.
  bool cancel();
  // Whether an install holds its signal now.
  bool running() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<StopSignal> current_;
};

}  // namespace corvane
