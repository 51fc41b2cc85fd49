#include "shell/link_policy.h"

#include <array>

#include "shell/shell_failure.h"

namespace corvane {
namespace {

// The scheme of an absolute URL, lower-cased; empty when the text has none.
std::string scheme_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other))
      return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppRootUri);
}

// The whole URL must match ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ ; written out by hand
// because that is all the pattern says and std::regex is heavy for it.
bool matches_external_open_pattern(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://",
                                                                "https://"};
  auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view prefix : kPrefixes) {
    if (!url.starts_with(prefix))
      continue;
    std::string_view rest = url.substr(prefix.size());
    // At least one word character, then at least one more character that is not a line end.
    if (rest.size() >= 2 && is_word(rest[0]) &&
        rest.find_first_of("\r\n") == std::string_view::npos)
      return true;
  }
  return false;
}

Status check_opener_address(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
    return Status();
  return shell_failure(ShellProblem::kSchemeNotAllowed, std::string(url));
}

NavigationRequest navigation_request_from_mac(const MacNavigationAction& action) {
  // NavigationRequest counts buttons from 1 (primary, middle, secondary); anything else, a
  // chord included, is some other button.
  unsigned button = 0;
  switch (action.button_mask) {
    case 0:
      break;
    case 1:
      button = 1;
      break;
    case 4:
      button = 2;
      break;
    case 2:
      button = 3;
      break;
    default:
      button = 4;
      break;
  }
  return NavigationRequest{action.kind, action.uri, button,
                           (action.modifier_flags & kMacCommandFlag) != 0,
                           (action.modifier_flags & kMacShiftFlag) != 0};
}

NavigationDecision decide_navigation(const NavigationRequest& request) {
  const bool primary = request.mouse_button == 1;
  const bool wants_new_window =
      request.kind == NavigationKind::NewWindow || request.new_window_modifier || request.shift;
  if (primary && wants_new_window && matches_external_open_pattern(request.uri))
    return NavigationDecision::OpenExternally;
  if (request.kind == NavigationKind::Navigation && is_app_uri(request.uri))
    return NavigationDecision::Allow;
  return NavigationDecision::Ignore;
}

}  // namespace corvane
