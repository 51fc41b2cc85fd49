// What the window does when its page's process dies: reload the page, unless that keeps
// happening, in which case reloading again would only loop.
#pragma once

#include <chrono>
#include <deque>

namespace corvane {

inline constexpr const char* kPageStoppedMessage = "The window's page stopped unexpectedly.";

class ReloadLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReloadLimiter(int max_reloads = 3, Clock::duration window = std::chrono::seconds(60))
      : max_reloads_(max_reloads), window_(window) {}

  // Whether a page that stopped at `now` may be reloaded; counts the reload when it may.
  bool allow(Clock::time_point now);

 private:
  int max_reloads_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace corvane
