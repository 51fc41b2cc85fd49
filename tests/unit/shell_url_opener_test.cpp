/*
 * Runs UrlOpener against a fake xdg-open script that logs what it receives, so real child
 * processes are involved. The tests that inspect the log do so after the opener's scope has
 * closed, because its destructor waits for the children it started; reading earlier would race
 * with the script.
 */
#include "shell/url_opener.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;

// Openers get the plain child environment: the host's own PATH, not the tools' search path.
void put_user_bin_on_host_path(FakeMachine& machine) {
  // The fake's folder comes first so that it hides any real xdg-open in the system folders.
  // FakeMachine's ScopedEnv puts the old PATH back.
  machine.env().set("PATH", machine.user_bin().string() + ":/usr/bin:/bin");
}

TEST(UrlOpener, StartsTheOpenerWithTheAddressAsOneArgumentAndThePlainChildEnvironment) {
  FakeMachine machine;
  put_user_bin_on_host_path(machine);
  const auto log = machine.root() / "opened";
  // The script logs the argument count, the first argument and its PATH, one per line.
  machine.tool("xdg-open",
               "{ echo \"$#\"; printf '%s\\n' \"$1\"; echo \"$PATH\"; } > '" + log.string() + "'");
  // A shell would split this address at the space, semicolon and ampersand and run the `$(...)`
  // part. Arriving unchanged as one argument shows that no shell read it.
  const std::string url = "https://example.com/a b;$(touch pwned)&x='1'";
  {
    UrlOpener opener(machine.layout());
    EXPECT_EQ(opener.open_url(url), std::nullopt);
  }  // waits for the opener
  const std::string text = testing::read_file(log);
  EXPECT_EQ(text.substr(0, text.find('\n')), "1");
  EXPECT_NE(text.find("\n" + url + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + machine.user_bin().string() + ":/usr/bin:/bin\n"), std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(machine.root() / "pwned"));
}

TEST(UrlOpener, RefusedSchemesStartNothing) {
  FakeMachine machine;
  const auto log = machine.root() / "opened";
  machine.tool("xdg-open", "echo \"$1\" >> '" + log.string() + "'");
  {
    UrlOpener opener(machine.layout());
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-h", "corvane://app/"}) {
      EXPECT_EQ(opener.open_url(url), "URL scheme not allowed: " + std::string(url));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(UrlOpener, AMissingOpenerIsAnError) {
  FakeMachine machine;  // no xdg-open anywhere on its search path
  UrlOpener opener(machine.layout());
  auto error = opener.open_url("https://example.com");
  ASSERT_TRUE(error);
  // rfind with position 0 tests for a prefix; the system's own reason after it is left open.
  EXPECT_EQ(error->rfind("Failed to start `xdg-open`: ", 0), 0u) << *error;
}

TEST(UrlOpener, OpenersThatOutliveTheCallAreAllReaped) {
  FakeMachine machine;
  put_user_bin_on_host_path(machine);
  const auto log = machine.root() / "opened";
  // The delay keeps each script running after open_url returns. Lines are appended and later
  // searched for individually, since the five may finish in any order.
  machine.tool("xdg-open", "sleep 0.2; echo \"$1\" >> '" + log.string() + "'");
  {
    UrlOpener opener(machine.layout());
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(opener.open_url("https://example.com/" + std::to_string(i)), std::nullopt);
  }
  std::string text = testing::read_file(log);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(text.find("https://example.com/" + std::to_string(i) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
