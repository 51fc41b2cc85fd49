// What the shell asks before it closes: whether an install runs now.
#include <gtest/gtest.h>

#include "installer/install_cancel.h"

namespace corvane {
namespace {

TEST(InstallControl, RunsWhileTheInstallHoldsItsSignal) {
  InstallControl control;
  EXPECT_FALSE(control.running());
  {
    std::shared_ptr<StopSignal> install = control.begin();
    EXPECT_TRUE(control.running());
    EXPECT_TRUE(control.cancel());
    EXPECT_TRUE(control.running()) << "cancelled, but not yet ended";
  }
  EXPECT_FALSE(control.running());
  EXPECT_FALSE(control.cancel());
}

}  // namespace
}  // namespace corvane
