// Cancelling a running install from another thread: one signal that the pipeline checks between
// its steps and that every child of the install polls, so a cancel ends whatever runs. The same
// slot keeps to one install or removal of the CLI at a time: two installs would share one work
// folder, and a removal beside an install would be undone by it.
#pragma once

#include <memory>
#include <mutex>

#include "support/process.h"

namespace corvane {

// The install or removal that runs now, if any, as the command layer sees it.
class InstallControl {
 public:
  // The cancel signal of a new install, which becomes the one a cancel reaches; the install
  // holds it for as long as it runs. It also rises with `parent` (the host's stop). Nothing
  // while another install or a removal runs.
  std::shared_ptr<StopSignal> begin(const StopSignal* parent = nullptr);
  // What a removal holds while it runs; nothing while an install or another removal runs.
  std::shared_ptr<const void> begin_removal();
  // Cancels the running install; false when none runs.
  bool cancel();
  // Whether an install holds its signal now.
  bool running() const;

 private:
  bool busy_locked() const { return !install_.expired() || !removal_.expired(); }

  mutable std::mutex mutex_;
  std::weak_ptr<StopSignal> install_;
  std::weak_ptr<const void> removal_;
};

}  // namespace corvane
