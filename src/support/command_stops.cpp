#include "support/command_stops.h"

#include <algorithm>

namespace corvane {

std::shared_ptr<StopSignal> CommandStops::begin(const StopSignal* parent) {
  auto signal = std::make_shared<StopSignal>(parent);
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [](const std::weak_ptr<StopSignal>& s) { return s.expired(); });
  running_.push_back(signal);
  return signal;
}

bool CommandStops::stop() {
  std::vector<std::shared_ptr<StopSignal>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : running_) {
      if (auto signal = weak.lock())
        live.push_back(std::move(signal));
    }
  }
  for (const auto& signal : live)
    signal->raise();
  return !live.empty();
}

}  // namespace corvane
