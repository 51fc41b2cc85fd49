/*
 * Grants one claim at a time and keeps only weak pointers to it, so dropping the last reference
 * frees the slot.
 */
#include "installer/install_cancel.h"

namespace corvane {

std::shared_ptr<StopSignal> InstallControl::begin(const StopSignal* parent) {
  std::lock_guard lock(mutex_);
  if (busy_locked())
    return nullptr;
  auto signal = std::make_shared<StopSignal>(parent);
  install_ = signal;
  return signal;
}

std::shared_ptr<const void> InstallControl::begin_removal() {
  std::lock_guard lock(mutex_);
  if (busy_locked())
    return nullptr;
  // Only its lifetime counts, not its value.
  auto held = std::make_shared<int>(0);
  removal_ = held;
  return held;
}

bool InstallControl::cancel() {
  std::shared_ptr<StopSignal> signal;
  {
    std::lock_guard lock(mutex_);
    // Keeps the signal alive for raise() outside the lock, even if the install ends meanwhile.
    signal = install_.lock();
  }
  if (!signal)
    return false;
  signal->raise();
  return true;
}

bool InstallControl::running() const {
  std::lock_guard lock(mutex_);
  return !install_.expired();
}

}  // namespace corvane
