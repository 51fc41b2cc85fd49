/*
 * Keeps granted reload times oldest first, so expired ones leave from the front before counting.
 */
#include "shell/crash_recovery.h"

namespace corvane {

bool ReloadLimiter::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window_)
    recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= max_reloads_)
    return false;
  recent_.push_back(now);
  return true;
}

}  // namespace corvane
