// Where the window may go and which addresses leave it for the system opener.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"

namespace corvane {

inline constexpr std::string_view kAppOrigin = "corvane://app";
inline constexpr std::string_view kAppRootUri = "corvane://app/";

// The page's own addresses (and the only ones whose bridge calls are accepted).
bool is_app_uri(std::string_view uri);

// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ matched against the whole URL.
bool matches_external_open_pattern(std::string_view url);

// The URL opener takes http, https, mailto and tel addresses only; anything else is the
// kSchemeNotAllowed refusal.
Status check_opener_address(std::string_view url);

enum class NavigationKind { Navigation, NewWindow };
enum class NavigationDecision { Allow, Ignore, OpenExternally };

struct NavigationRequest {
  NavigationKind kind = NavigationKind::Navigation;
  std::string uri;
  unsigned mouse_button = 0;  // 0 when not a mouse click, 1 for the primary button
  // The platform's "open in a new window" key: Command on macOS (where Ctrl-click is a right
  // click), Ctrl elsewhere. The backend decides which key it is.
  bool new_window_modifier = false;
  bool shift = false;
};

// A navigation as WebKit on macOS describes it. Its WKNavigationAction.buttonNumber is a mask
// of the pressed buttons (none 0, left 1, right 2, middle 4), not an index.
struct MacNavigationAction {
  NavigationKind kind = NavigationKind::Navigation;
  std::string uri;
  unsigned long button_mask = 0;
  unsigned long modifier_flags = 0;  // NSEventModifierFlags
};
inline constexpr unsigned long kMacShiftFlag = 1ul << 17;    // NSEventModifierFlagShift
inline constexpr unsigned long kMacCommandFlag = 1ul << 20;  // NSEventModifierFlagCommand

// The request decide_navigation takes: the left button alone is the primary one (a chord is
// no primary click), Command opens a new window.
NavigationRequest navigation_request_from_mac(const MacNavigationAction& action);

// The window never leaves the app's origin and never opens a second window; a primary click on
// an external link that asks for a new window (target=_blank, the new-window modifier or Shift)
// goes to the opener.
NavigationDecision decide_navigation(const NavigationRequest& request);

}  // namespace corvane
