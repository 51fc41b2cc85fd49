#include "shell/url_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/shell_failure.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;

// The plain child environment, with the fake machine's tools first on its search path.
EnvBlock opener_env(const FakeMachine& machine) {
  EnvBlock env = EnvBlock::for_children();
  env.set("PATH", machine.user_bin().string() + ":/usr/bin:/bin");
  return env;
}

// What the opener wrote once it has written `lines` lines; openers run in the background.
std::string written_within(const std::filesystem::path& log, size_t lines) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text;
  do {
    text = std::filesystem::exists(log) ? testing::read_file(log) : "";
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < give_up);
  return text;
}

TEST(UrlOpener, StartsTheOpenerWithTheAddressAsOneArgumentInThePlainChildEnvironment) {
  FakeMachine machine;
  const auto log = machine.root() / "opened";
  const auto git_calls = machine.root() / "git-calls";
  machine.tool("xdg-open",
               "{ echo \"$#\"; printf '%s\\n' \"$1\"; echo \"PATH=$PATH\"; "
               "echo \"PYTHONUNBUFFERED=${PYTHONUNBUFFERED-unset}\"; "
               "echo \"GIT_EXEC_PATH=${GIT_EXEC_PATH-unset}\"; } > '" +
                   log.string() + "'");
  // An opener needs nothing from git: asking it for its exec path would only delay the click.
  machine.tool("git", "echo \"$@\" >> '" + git_calls.string() + "'");
  const std::string url = "https://example.com/a b;$(touch pwned)&x='1'";
  const EnvBlock env = opener_env(machine);
  UrlOpener opener(env);
  EXPECT_TRUE(opener.open_url(url));
  const std::string text = written_within(log, 5);
  EXPECT_EQ(text.substr(0, text.find('\n')), "1");
  EXPECT_NE(text.find("\n" + url + "\n"), std::string::npos) << text;
  // The search path as given, without the tool directories the installer's tools get.
  EXPECT_NE(text.find("\nPATH=" + *env.get("PATH") + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPYTHONUNBUFFERED=" + env.get("PYTHONUNBUFFERED").value_or("unset")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nGIT_EXEC_PATH=" + env.get("GIT_EXEC_PATH").value_or("unset")),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(git_calls)) << testing::read_file(git_calls);
  EXPECT_FALSE(std::filesystem::exists(machine.root() / "pwned"));
}

TEST(UrlOpener, RefusedSchemesStartNothing) {
  FakeMachine machine;
  const auto log = machine.root() / "opened";
  machine.tool("xdg-open", "echo \"$1\" >> '" + log.string() + "'");
  {
    UrlOpener opener(opener_env(machine));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-h", "corvane://app/"}) {
      const Status refused = opener.open_url(url);
      ASSERT_FALSE(refused) << url;
      EXPECT_EQ(shell_failure_text(refused.error()), "URL scheme not allowed: " + std::string(url));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(UrlOpener, AMissingOpenerIsAnError) {
  FakeMachine machine;
  EnvBlock env = EnvBlock::for_children();
  env.set("PATH", machine.user_bin().string());  // no xdg-open anywhere on it
  UrlOpener opener(env);
  const Status opened = opener.open_url("https://example.com");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is(FailureKind::kSpawn));
  EXPECT_EQ(opened.error().code, ENOENT);
  EXPECT_EQ(shell_failure_text(opened.error()),
            "Failed to start `xdg-open`: " + os_error_text(ENOENT));
}

TEST(UrlOpener, OpenersThatOutliveTheCallAreAllReaped) {
  FakeMachine machine;
  const auto log = machine.root() / "opened";
  machine.tool("xdg-open", "sleep 0.2; echo \"$1\" >> '" + log.string() + "'");
  UrlOpener opener(opener_env(machine));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(opener.open_url("https://example.com/" + std::to_string(i)));
  // The call never waits for the opener.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  std::string text = written_within(log, 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(text.find("https://example.com/" + std::to_string(i) + "\n"), std::string::npos);
}

TEST(UrlOpener, AnOpenerThatStaysHoldsNeitherTheCallNorTheEnd) {
  FakeMachine machine;
  machine.tool("xdg-open", "exec sleep 4 >/dev/null 2>&1");
  const auto start = std::chrono::steady_clock::now();
  {
    UrlOpener opener(opener_env(machine));
    EXPECT_TRUE(opener.open_url("https://example.com/"));
  }  // lets the opener go
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace corvane
