#include "installer/install_cancel.h"

namespace corvane {

std::shared_ptr<StopSignal> InstallControl::begin(const StopSignal* parent) {
  auto signal = std::make_shared<StopSignal>(parent);
  std::lock_guard lock(mutex_);
  current_ = signal;
  return signal;
}

bool InstallControl::cancel() {
  std::shared_ptr<StopSignal> signal;
  {
    std::lock_guard lock(mutex_);
    signal = current_.lock();
  }
  if (!signal)
    return false;
  signal->raise();
  return true;
}

bool InstallControl::running() const {
  std::lock_guard lock(mutex_);
  return !current_.expired();
}

}  // namespace corvane
