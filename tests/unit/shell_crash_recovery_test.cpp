#include "shell/crash_recovery.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using std::chrono::seconds;

TEST(ReloadLimiter, ReloadsAFewTimesAMinuteThenGivesUp) {
  ReloadLimiter limiter(3, seconds(60));
  const ReloadLimiter::Clock::time_point t0{};
  // Seconds after t0 at which the page stops, and whether it may be reloaded then.
  const std::pair<int, bool> stops[] = {
      {0, true},   {10, true},
      {20, true},  {30, false},  // a fourth stop within a minute of the first
      {59, false},               // still within a minute of the first
      {60, true},                // the first has left the window
      {61, false},               // three within the last minute again (10, 20, 60)
      {200, true},
  };
  for (const auto& [at, allowed] : stops)
    EXPECT_EQ(limiter.allow(t0 + seconds(at)), allowed) << at;
}

}  // namespace
}  // namespace corvane
