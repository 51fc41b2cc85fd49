// Which shell operations the page may call and where the window may go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/link_policy.h"
#include "shell/shell_failure.h"
#include "shell/shell_operations.h"

namespace corvane {
namespace {

TEST(ShellOperations, ThePageGetsExactlyItsOperations) {
  std::vector<std::string> offered = {"shell.open_url",          "shell.pick_folder",
                                      "shell.close_window",      "shell.check_updates",
                                      "shell.pick_install_file", "shell.write_clipboard"};
#if defined(CORVANE_AUTOMATION)
  offered.insert(offered.end(), {"shell.window_title", "shell.window_size"});
#endif
  std::vector<std::string> names;
  for (const ShellOperation& op : shell_operations())
    names.push_back(op.call.name);
  std::sort(names.begin(), names.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(names, offered);
  for (const char* op :
       {"shell.set_window_size", "shell.open_devtools", "shell.set_title", "shell.eval",
        "shell.OPEN_URL", "shell.open_url ", "shell.", "open_url", "shell.read_clipboard"}) {
    EXPECT_EQ(find_shell_operation(op), nullptr) << op;
  }
}

TEST(ExternalOpenPattern, MatchesTheWholeAddress) {
  struct Case {
    const char* url;
    bool match;
  } cases[] = {
      {"https://example.com/docs/", true},
      {"http://localhost:8080/x", true},
      {"mailto:team@corvane.dev", true},
      {"tel:+15551234", false},  // a word character must follow the colon
      {"tel:5551234", true},
      {"tel:5", false},  // and something after it
      {"https://", false},
      {"https://-example.com", false},
      {"HTTPS://EXAMPLE.COM", false},
      {" https://example.com", false},
      {"https://example.com\nx", false},
      {"ftp://example.com/file", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"corvane://app/index.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_external_open_pattern(c.url), c.match) << c.url;
}

TEST(UrlOpenerSchemes, OnlyWebMailAndPhoneAddressesOpen) {
  for (const char* url : {"https://example.com", "http://x", "mailto:a@b.c", "tel:123",
                          "HTTPS://EXAMPLE.COM", "Mailto:a@b.c"}) {
    EXPECT_TRUE(check_opener_address(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "corvane://app/", "ssh://host",
        "/usr/bin/xterm", "-h", "", "https//missing-colon", "1http://x"}) {
    const Status refused = check_opener_address(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(shell_failure_text(refused.error()), "URL scheme not allowed: " + std::string(url));
  }
}

TEST(NavigationPolicy, TheWindowStaysOnTheAppAndExternalLinksLeaveOnlyWhenAsked) {
  using K = NavigationKind;
  using D = NavigationDecision;
  struct Case {
    K kind;
    const char* uri;
    unsigned button;
    bool new_window_modifier, shift;
    D decision;
  } cases[] = {
      {K::Navigation, "corvane://app/index.html", 0, false, false, D::Allow},
      {K::Navigation, "corvane://app/index.html#x", 1, true, false, D::Allow},
      {K::Navigation, "corvane://apple/index.html", 0, false, false, D::Ignore},
      {K::Navigation, "https://example.com/docs", 1, false, false, D::Ignore},
      {K::Navigation, "https://example.com/docs", 1, true, false, D::OpenExternally},
      {K::Navigation, "https://example.com/docs", 1, false, true, D::OpenExternally},
      {K::Navigation, "https://example.com/docs", 2, true, false, D::Ignore},
      {K::Navigation, "https://example.com/docs", 0, true, false, D::Ignore},
      {K::Navigation, "file:///home/me/dropped.txt", 0, false, false, D::Ignore},
      {K::Navigation, "about:blank", 0, false, false, D::Ignore},
      {K::NewWindow, "https://example.com/docs", 1, false, false, D::OpenExternally},
      {K::NewWindow, "mailto:team@corvane.dev", 1, false, false, D::OpenExternally},
      {K::NewWindow, "https://example.com/docs", 0, false, false, D::Ignore},  // window.open()
      {K::NewWindow, "https://example.com/docs", 3, false, false, D::Ignore},
      {K::NewWindow, "corvane://app/index.html", 1, false, false, D::Ignore},
      {K::NewWindow, "file:///etc/passwd", 1, false, false, D::Ignore},
      {K::NewWindow, "ftp://example.com/x", 1, false, false, D::Ignore},
  };
  for (const auto& c : cases) {
    // The request is filled by position, so this order must follow the fields of
    // NavigationRequest. The two adjacent bools would change places without a compile error.
    NavigationRequest request{c.kind, c.uri, c.button, c.new_window_modifier, c.shift};
    EXPECT_EQ(decide_navigation(request), c.decision)
        << c.uri << " kind=" << static_cast<int>(c.kind) << " button=" << c.button
        << " new_window_modifier=" << c.new_window_modifier << " shift=" << c.shift;
  }
}

}  // namespace
}  // namespace corvane
