// WebKit's macOS navigation actions (a button mask and modifier flags) through the same
// conversion the Cocoa backend uses, into the shared link policy.
#include <gtest/gtest.h>

#include "shell/link_policy.h"

namespace corvane {
namespace {

constexpr unsigned long kNoButton = 0, kLeft = 1, kRight = 2, kMiddle = 4;
constexpr unsigned long kControlFlag = 1ul << 18;  // NSEventModifierFlagControl

struct MacCase {
  const char* name;
  NavigationKind kind;
  const char* uri;
  unsigned long buttons;
  unsigned long flags;
  NavigationDecision decision;
};

void PrintTo(const MacCase& c, std::ostream* out) {
  *out << c.name;
}

class MacNavigation : public testing::TestWithParam<MacCase> {};

TEST_P(MacNavigation, DecidesAsTheUserMeant) {
  const MacCase& c = GetParam();
  const NavigationRequest request =
      navigation_request_from_mac(MacNavigationAction{c.kind, c.uri, c.buttons, c.flags});
  EXPECT_EQ(decide_navigation(request), c.decision)
      << "button=" << request.mouse_button << " new_window=" << request.new_window_modifier
      << " shift=" << request.shift;
}

using K = NavigationKind;
using D = NavigationDecision;
constexpr const char* kExternal = "https://example.com/docs";
INSTANTIATE_TEST_SUITE_P(
    WebKitButtonMask, MacNavigation,
    testing::Values(
        MacCase{"LeftClickOnBlankTargetLink", K::NewWindow, kExternal, kLeft, 0, D::OpenExternally},
        MacCase{"MiddleClickOnBlankTargetLink", K::NewWindow, kExternal, kMiddle, 0, D::Ignore},
        MacCase{"ScriptWindowOpenWithoutButton", K::NewWindow, kExternal, kNoButton, 0, D::Ignore},
        MacCase{"CommandClickOnLink", K::Navigation, kExternal, kLeft, kMacCommandFlag,
                D::OpenExternally},
        MacCase{"ShiftClickOnLink", K::Navigation, kExternal, kLeft, kMacShiftFlag,
                D::OpenExternally},
        MacCase{"PlainLeftClickOnLink", K::Navigation, kExternal, kLeft, 0, D::Ignore},
        // Ctrl-click is the secondary click on a Mac: never a new window.
        MacCase{"ControlClickOnLink", K::Navigation, kExternal, kRight, kControlFlag, D::Ignore},
        MacCase{"RightClickOnBlankTargetLink", K::NewWindow, kExternal, kRight, 0, D::Ignore},
        MacCase{"ChordOnBlankTargetLink", K::NewWindow, kExternal, kLeft | kRight, 0, D::Ignore},
        MacCase{"CommandWithoutClick", K::Navigation, kExternal, kNoButton, kMacCommandFlag,
                D::Ignore},
        MacCase{"LeftClickInsideTheApp", K::Navigation, "corvane://app/index.html#next", kLeft, 0,
                D::Allow},
        MacCase{"FirstLoadOfThePage", K::Navigation, "corvane://app/index.html", kNoButton, 0,
                D::Allow}),
    [](const testing::TestParamInfo<MacCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
