#include "shell/link_policy.h"

#include <regex>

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

bool matches_external_open_pattern(std::string_view url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                  std::regex::ECMAScript);
  return std::regex_match(url.begin(), url.end(), pattern);
}

std::optional<std::string> opener_refusal(std::string_view url) {
  const std::string scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel")
    return std::nullopt;
  return "URL scheme not allowed: " + std::string(url);
}

NavigationDecision decide_navigation(const NavigationRequest& request) {
  const bool primary = request.mouse_button == 1;
  const bool wants_new_window =
      request.kind == NavigationKind::NewWindow || request.ctrl || request.shift;
  if (primary && wants_new_window && matches_external_open_pattern(request.uri))
    return NavigationDecision::OpenExternally;
  if (request.kind == NavigationKind::Navigation && is_app_uri(request.uri))
    return NavigationDecision::Allow;
  return NavigationDecision::Ignore;
}

}  // namespace corvane
