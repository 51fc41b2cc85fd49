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

// One install or removal at a time: a second of either kind is refused while the first holds the
// slot, and admitted once it lets go.
struct SlotCase {
  const char* name;
  bool first_is_install;
  bool second_is_install;
};

class InstallSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(InstallSlot, RefusesASecondWhileTheFirstRuns) {
  const SlotCase& c = GetParam();
  InstallControl control;
  auto claim = [&](bool install) -> std::shared_ptr<const void> {
    if (install)
      return control.begin();
    return control.begin_removal();
  };
  {
    std::shared_ptr<const void> first = claim(c.first_is_install);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(claim(c.second_is_install), nullptr);
    EXPECT_EQ(control.running(), c.first_is_install) << "a removal is no install";
  }
  EXPECT_NE(claim(c.second_is_install), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InstallSlot,
                         ::testing::Values(SlotCase{"InstallThenInstall", true, true},
                                           SlotCase{"InstallThenRemoval", true, false},
                                           SlotCase{"RemovalThenInstall", false, true},
                                           SlotCase{"RemovalThenRemoval", false, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
