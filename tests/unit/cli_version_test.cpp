#include "environment/cli_version.h"

#include <gtest/gtest.h>

#include "loopback_http.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;

TEST(ParseVersion, ReadsUpToThreeNumbersLeniently) {
  struct Case {
    const char* text;
    std::optional<Version> expected;
  } cases[] = {
      {"0.4.2", Version{0, 4, 2}},
      {"cvn 0.4.2", Version{0, 4, 2}},
      {"release-1.2.3", Version{1, 2, 3}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"1.2.3-beta", Version{1, 2, 3}},
      {"1.x.3", Version{1, 0, 0}},
      {"1..2", Version{1, 2, 0}},
      {"1", Version{1, 0, 0}},
      {"1.0", Version{1, 0, 0}},
      {"v2.5", Version{2, 5, 0}},
      {"..7.", Version{7, 0, 0}},
      {"1 2", Version{1, 0, 0}},
      {"1.2 beta 3", Version{1, 2, 0}},
      {"0004294967295.1", Version{4294967295u, 1, 0}},
      {"cvn \xC3\xA9 3.1", Version{3, 1, 0}},
      {"", std::nullopt},
      {"no digits here", std::nullopt},
      {"...", std::nullopt},
      {"4294967296", std::nullopt},
      {"1.99999999999999999999999", std::nullopt},
      {"1.2.4294967296", std::nullopt},
      // Scanning stops before the oversized number, so it is never read.
      {"1.2.3.99999999999", Version{1, 2, 3}},
      {"1.x.99999999999", Version{1, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

TEST(UpdateAvailable, OnlyWhenEveryPieceIsThereAndTheLatestIsNewer) {
  const std::optional<std::string> path = "/home/u/.local/bin/cvn", none;
  struct Case {
    std::optional<std::string> path, installed, latest;
    bool expected;
  } cases[] = {
      {path, "cvn 0.4.2", "0.5.0", true},   {path, "cvn 0.5.0", "0.5.0", false},
      {path, "0.10.0", "0.9.9", false},     {path, "0.9.9", "0.10.0", true},
      {path, "1.0.0", "1.0", false},        {path, "1.0", "1.0.1", true},
      {path, "cvn 0.4.2", "2", true},       {path, "0.5.1", "0.5.0", false},
      {none, "cvn 0.4.2", "0.5.0", false},  {path, none, "0.5.0", false},
      {path, "cvn 0.4.2", none, false},     {path, "cvn dev", "0.5.0", false},
      {path, "cvn 0.4.2", "latest", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_available(c.path, c.installed, c.latest), c.expected)
        << c.path.value_or("-") << " " << c.installed.value_or("-") << " "
        << c.latest.value_or("-");
  }
}

TEST(ReadVersionAssignment, FindsTheFirstReadableVersionLine) {
  struct Case {
    std::string source;
    std::optional<std::string> expected;
  } cases[] = {
      {"__version__ = \"0.5.0\"\n", "0.5.0"},
      {"__version__ = '0.5.0'\n", "0.5.0"},
      {"__version__ = 0.5.0\n", "0.5.0"},
      {"__version__=\"0.5.0\"", "0.5.0"},
      {"__version__ =   '\"0.5.0\"'  \r\n", "0.5.0"},
      {"__version__ == \"1.0\"", "1.0"},
      {"    __version__ = \"1.2.3\"\n", "1.2.3"},
      {"\t__version__ = \"1.2.3\"  # bumped\n", "1.2.3\"  # bumped"},
      {"\"\"\"cvn.\"\"\"\n\nfrom x import y\n__version__ = \"2.0.0rc1\"\n", "2.0.0rc1"},
      {"__version__ = \"v0.6\"\n", "v0.6"},
      {"__version__ = \"dev\"\n__version__ = \"0.7.1\"\n", "0.7.1"},
      {"__version__ = ''\n__version__ = '0.7.1'\n", "0.7.1"},
      {"__version__\n__version__ = \"0.3\"", "0.3"},
      {"__version_info__ = (1, 2)\nVERSION = \"1.2\"\n", std::nullopt},
      {"# __version__ = \"9.9\"\n", std::nullopt},
      {"version = \"1.0\"\n", std::nullopt},
      {"__version__ = \"dev\"\n", std::nullopt},
      {"\xFF\xFE\n__version__ = \"0.8.0\"\n", "0.8.0"},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_version_assignment(c.source), c.expected) << c.source;
}

struct VersionTextCase {
  const char* name;
  std::string source;
  std::optional<std::string> expected;
};

void PrintTo(const VersionTextCase& c, std::ostream* os) {
  *os << c.name;
}

const VersionTextCase kVersionTextCases[] = {
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF__version__ = \"0.8.0\"\n", "0.8.0"},
    {"SixtyFourCharacters", "__version__ = '1.2.3" + std::string(59, 'a') + "'\n",
     "1.2.3" + std::string(59, 'a')},
    {"LongerIsNoVersion", "__version__ = '1.2.3" + std::string(60, 'a') + "'\n", std::nullopt},
    {"TenThousandDots", "__version__ = '1." + std::string(10000, '.') + "'\n", std::nullopt},
    {"Markup", "__version__ = '1.2.3<script>x</script>'\n", std::nullopt},
    {"AnAmpersand", "__version__ = '1.2&amp;'\n", std::nullopt},
    {"ControlCharacter", "__version__ = '1.2\x1b[31m'\n", std::nullopt},
    {"ABadLineDoesNotHideALaterGoodOne", "__version__ = '1.0<b>'\n__version__ = '1.1'\n", "1.1"},
};

class LatestVersionText : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(LatestVersionText, OnlyAShortPlainVersionIsTaken) {
  EXPECT_EQ(read_version_assignment(GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, LatestVersionText, ::testing::ValuesIn(kVersionTextCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

std::optional<std::string> fetch_latest(const HostConfig& config) {
  return fetch_latest_cli_version(config.settings, ToolEnv(config));
}

class FetchLatest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/corvane/corvane-cli/main/src/cvn_cli/__init__.py";
  HostConfig config_for(const std::string& raw_host) {
    HostConfig config = machine.config();
    config.settings.raw_host = raw_host;
    return config;
  }
  FakeMachine machine;
};

TEST_F(FetchLatest, ReadsThePublishedVersionWithRealCurl) {
  machine.expose("curl");
  testing::LoopbackHttpServer server(
      {{kPath, {200, "\"\"\"The cvn CLI.\"\"\"\r\n__version__ = '0.5.0'\r\n", "text/plain"}}});
  EXPECT_EQ(fetch_latest(config_for(server.base_url())), "0.5.0");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers["user-agent"], "corvane-desktop");
}

TEST_F(FetchLatest, AnswersNothingOnHttpErrorsClosedPortsOrUnreadableFiles) {
  machine.expose("curl");
  testing::LoopbackHttpServer failing({{kPath, {500, "__version__ = '0.5.0'\n"}}});
  EXPECT_EQ(fetch_latest(config_for(failing.base_url())), std::nullopt);
  testing::LoopbackHttpServer missing({});
  EXPECT_EQ(fetch_latest(config_for(missing.base_url())), std::nullopt);
  testing::LoopbackHttpServer unreadable({{kPath, {200, "VERSION = '0.5.0'\n"}}});
  EXPECT_EQ(fetch_latest(config_for(unreadable.base_url())), std::nullopt);
  EXPECT_EQ(fetch_latest(machine.config()), std::nullopt);
}

TEST_F(FetchLatest, WithoutCurlNothingIsDownloaded) {
  testing::LoopbackHttpServer server({{kPath, {200, "__version__ = '0.5.0'\n"}}});
  EXPECT_EQ(fetch_latest(config_for(server.base_url())), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchLatest, BoundsTheDownloadInTimeAndSize) {
  machine.tool("curl",
               "[ $# -eq 14 ] && [ \"$1|$2|$3|$4|$5|$6|$7|$8|$9|${10}|${11}|${12}\" = "
               "'-fsSL|--proto|=http,https|--proto-redir|=http,https|--max-time|5|--max-filesize|"
               "65536|-A|corvane-desktop|-w' ] && [ \"${14}\" = "
               "'http://127.0.0.1:9/corvane/corvane-cli/main/src/cvn_cli/__init__.py' ] "
               "&& echo '__version__ = \"0.9.1\"'");
  EXPECT_EQ(fetch_latest(config_for("http://127.0.0.1:9")), "0.9.1");
}

TEST_F(FetchLatest, StopsReadingAnEndlessFile) {
  // Far more than the cap, as fast as the pipe takes it; `yes` would never stop on its own.
  machine.expose("yes");
  machine.tool("curl", "exec yes __version__");
  const LatestCli latest = fetch_latest_cli(config_for("http://127.0.0.1:9").settings,
                                            ToolEnv(config_for("http://127.0.0.1:9")));
  EXPECT_EQ(latest.version, std::nullopt);
  EXPECT_EQ(static_cast<int>(latest.failure.cause), static_cast<int>(NetworkCause::kTooLarge));
  EXPECT_EQ(latest.unknown.value_or(""),
            "The download from 127.0.0.1 was stopped: it is larger than 64 KiB, far more than the "
            "file could be.");
}

// Names one proxy for every address, as a desktop's settings would.
class OneProxy : public ProxyResolver {
 public:
  explicit OneProxy(std::string proxy) : proxy_(std::move(proxy)) {}
  std::vector<std::string> proxies_for(const std::string&) override { return {proxy_}; }
  std::vector<std::string> ignored_hosts() override { return {}; }

 private:
  std::string proxy_;
};

TEST_F(FetchLatest, TakesTheDesktopsProxyAndNamesItWhenItIsDown) {
  machine.expose("curl");
  testing::LoopbackHttpServer server({{kPath, {200, "__version__ = '0.5.0'\n", "text/plain"}}});
  const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  OneProxy desktop(proxy);
  const HostConfig config = config_for(server.base_url());
  const LatestCli latest = fetch_latest_cli(config.settings, ToolEnv(config), desktop);
  EXPECT_EQ(latest.version, std::nullopt);
  EXPECT_EQ(latest.unknown.value_or(""), "Could not connect to the proxy " + proxy + ".");
  EXPECT_TRUE(latest.failure.proxy.from_desktop);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvane
