#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "recording_sink.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct UrlCase {
  const char* name;
  const char* url;
  std::optional<UrlParts> parts;
  const char* origin;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.name << " [" << c.url << "]";
}

const UrlCase kUrlCases[] = {
    {"EveryPart", "http://alice:s3cret@proxy:3128/x?y#z",
     UrlParts{"http", "alice:s3cret", "proxy", "3128", "/x?y#z"}, "http://proxy:3128"},
    {"HostAlone", "https://github.com", UrlParts{"https", "", "github.com", "", ""},
     "https://github.com"},
    {"SchemeWithAPlusAndAToken", "git+https://Token@GitHub.com/a/b.git",
     UrlParts{"git+https", "Token", "GitHub.com", "", "/a/b.git"}, "git+https://GitHub.com"},
    {"Ipv6WithPort", "socks5://[::1]:1080", UrlParts{"socks5", "", "[::1]", "1080", ""},
     "socks5://[::1]:1080"},
    {"Ipv6WithAZone", "http://u:p@[fe80::1%25eth0]/",
     UrlParts{"http", "u:p", "[fe80::1%25eth0]", "", "/"}, "http://[fe80::1%25eth0]"},
    {"AtSignInTheQuery", "http://h?q=a@b", UrlParts{"http", "", "h", "", "?q=a@b"}, "http://h"},
    {"AtSignInTheFragment", "http://h#a@b", UrlParts{"http", "", "h", "", "#a@b"}, "http://h"},
    // An unencoded '@' in a password: the host follows the last one.
    {"UnencodedAtSignInThePassword", "http://u:p@ss@h:1", UrlParts{"http", "u:p@ss", "h", "1", ""},
     "http://h:1"},
    {"EmptyUserinfo", "http://@h", UrlParts{"http", "", "h", "", ""}, "http://h"},
    {"LargestPort", "http://h:65535", UrlParts{"http", "", "h", "65535", ""}, "http://h:65535"},
    {"PortTooLarge", "http://h:65536", std::nullopt, ""},
    {"EmptyPort", "http://h:", std::nullopt, ""},
    {"PortNotANumber", "http://h:3a", std::nullopt, ""},
    {"TwoPorts", "http://h:1:2", std::nullopt, ""},
    {"NoHost", "http://", std::nullopt, ""},
    {"NoHostBeforeThePath", "http:///path", std::nullopt, ""},
    {"UserinfoWithoutHost", "http://u@", std::nullopt, ""},
    {"PortWithoutHost", "http://:80", std::nullopt, ""},
    {"DirectIsNoAddress", "direct://", std::nullopt, ""},
    {"NoAuthority", "use-proxy:", std::nullopt, ""},
    {"HostAndPortWithoutScheme", "proxy:3128", std::nullopt, ""},
    {"EmptyScheme", "://h", std::nullopt, ""},
    {"SchemeStartingWithADigit", "1http://h", std::nullopt, ""},
    {"SpaceInTheScheme", "ht tp://h", std::nullopt, ""},
    {"SpaceInTheHost", "http://a b/", std::nullopt, ""},
    {"UnclosedBracket", "http://[::1", std::nullopt, ""},
    {"EmptyBrackets", "http://[]:80", std::nullopt, ""},
    {"TextAfterTheBracket", "http://[::1]x", std::nullopt, ""},
    {"Empty", "", std::nullopt, ""},
};

class UrlParsing : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParsing, PartsHostAndOrigin) {
  const UrlCase& c = GetParam();
  const auto parts = parse_url(c.url);
  ASSERT_EQ(parts.has_value(), c.parts.has_value());
  if (parts) {
    EXPECT_EQ(parts->scheme, c.parts->scheme);
    EXPECT_EQ(parts->userinfo, c.parts->userinfo);
    EXPECT_EQ(parts->host, c.parts->host);
    EXPECT_EQ(parts->port, c.parts->port);
    EXPECT_EQ(parts->path, c.parts->path);
  }
  EXPECT_EQ(url_host(c.url), c.parts ? c.parts->host : "");
  EXPECT_EQ(url_origin(c.url), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UrlParsing, ::testing::ValuesIn(kUrlCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct HiddenCase {
  const char* name;
  const char* text;
  const char* shown;
};

void PrintTo(const HiddenCase& c, std::ostream* os) {
  *os << c.name << " [" << c.text << "]";
}

class HideCredentials : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HideCredentials, MasksEveryUserinfoAndNothingElse) {
  const HiddenCase& c = GetParam();
  EXPECT_EQ(hide_credentials(c.text), c.shown);
  EXPECT_EQ(hide_credentials(c.shown), c.shown) << "hiding twice changes nothing more";
}

const HiddenCase kHiddenCases[] = {
    {"ProxyUrl", "http://alice:s3cret@proxy:3128", "http://***@proxy:3128"},
    {"ProxyUrlInALine", "curl: (56) CONNECT via https_proxy=http://alice:s3cret@proxy:3128 failed",
     "curl: (56) CONNECT via https_proxy=http://***@proxy:3128 failed"},
    {"GitSourceWithAToken", "git+https://ghp_token@github.com/org/repo.git@v1",
     "git+https://***@github.com/org/repo.git@v1"},
    {"CliRepositoryAddress",
     "GET https://x-access-token:ghs_abc123@github.com/corvane/corvane-cli/archive/main.tar.gz",
     "GET https://***@github.com/corvane/corvane-cli/archive/main.tar.gz"},
    {"PackageIndexAddress", "Looking in indexes: https://pip:tok%40en@index.example/simple/",
     "Looking in indexes: https://***@index.example/simple/"},
    {"ThreeUrls", "http://a:1@p https://b:2@q\tsocks5://c:3@[::1]:1080",
     "http://***@p https://***@q\tsocks5://***@[::1]:1080"},
    {"InParentheses", "(http://u:p@h)", "(http://***@h)"},
    {"UnencodedAtSignInThePassword", "http://u:p@ss@h/x", "http://***@h/x"},
    {"NonAsciiUser", "http://\xC3\xBC:p@h", "http://***@h"},
    {"SchemeInsideTheText", "a://b://u:p@h", "a://b://***@h"},
    {"EmptySchemeBeforeTheMarker", "://u:p@h", "://***@h"},
    // Written without a scheme, as proxy variables often are.
    {"BareProxy", "user:secret@proxy.example:3128", "***@proxy.example:3128"},
    {"BareProxyInAVariable", "https_proxy=user:secret@proxy:3128 was set",
     "https_proxy=***@proxy:3128 was set"},
    {"BareProxyInAnOption", "pip --proxy=user:se=cret@proxy:3128", "pip --proxy=***@proxy:3128"},
    {"BareProxyWithAnEqualsSignInThePassword", "user:abc=@proxy:3128", "***@proxy:3128"},
    {"BareProxyQuoted", "ProxyError('user:secret@10.0.0.1:8080')",
     "ProxyError('***@10.0.0.1:8080')"},
    {"BareProxyWithAnAtSignInThePassword", "u:p@ss@proxy:1", "***@proxy:1"},
    {"BareProxyWithAnIpv6Host", "u:p@[::1]:3128", "***@[::1]:3128"},
    {"BareProxyWithAnEmptyPassword", "via user:@proxy:3128", "via ***@proxy:3128"},
    // No userinfo: something that cannot be in one comes before the '@', or no ':' is in it.
    {"AtSignInThePath", "https://host/path@x", "https://host/path@x"},
    {"AtSignInTheQuery", "https://host?q=a@b", "https://host?q=a@b"},
    {"AtSignInTheFragment", "https://host#a@b", "https://host#a@b"},
    {"MailAddressAfterAUrl", "see https://host and bob@example.com",
     "see https://host and bob@example.com"},
    {"SingleQuotedValues", "url='https://host',user='a@b'", "url='https://host',user='a@b'"},
    {"DoubleQuotedValues", "url=\"https://host\",user=\"a@b\"",
     "url=\"https://host\",user=\"a@b\""},
    {"AngleBrackets", "<https://host>@x", "<https://host>@x"},
    {"LineFeedInTheUserinfo", "http://u:p\n@h", "http://u:p\n@h"},
    {"EmptyUserinfo", "http://@h", "http://@h"},
    {"NothingAfterTheScheme", "http://", "http://"},
    {"MailAddress", "bob@example.com: no address here", "bob@example.com: no address here"},
    {"GitScpAddress", "git@github.com:corvane/corvane-cli.git",
     "git@github.com:corvane/corvane-cli.git"},
    {"PathWithAColonAndAnAtSign", "/opt/a:b/c@d", "/opt/a:b/c@d"},
    {"AtSignBeforeNoHost", "a:b@ c", "a:b@ c"},
    {"PythonVersionSpecifier", "corvane-cli @ file:///tmp/x.whl",
     "corvane-cli @ file:///tmp/x.whl"},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, HideCredentials, ::testing::ValuesIn(kHiddenCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(UrlWithoutCredentials, KeepsAWorkingAddressToOpen) {
  EXPECT_EQ(url_without_credentials("https://x-access-token:t@github.com/corvane/corvane-cli"),
            "https://github.com/corvane/corvane-cli");
  EXPECT_EQ(url_without_credentials("https://u@h:8443/a?b#c"), "https://h:8443/a?b#c");
  EXPECT_EQ(url_without_credentials("https://github.com/x"), "https://github.com/x");
  EXPECT_EQ(url_without_credentials("not a url"), "not a url");
}

// A token in the CLI's repository address, a password in the package index's and a proxy written
// without a scheme, each echoed by the tools of a failing install: none reaches the page (answer
// and events), the transcript or the links.
TEST(SecretsInAnInstall, ReachNoAnswerEventOrTranscript) {
  testing::FakeMachine machine;
  fs::create_directories(machine.root() / "tmp");
  machine.env().set("TMPDIR", (machine.root() / "tmp").string());
  machine.env().set("https_proxy", "proxyuser:SECRET3@proxy.example:3128");
  machine.tool("python3.12", R"sh(case "$1" in
  --version) echo 'Python 3.12.1' ;;
  -c) echo "urllib: could not reach $https_proxy" >&2; exit 1 ;;
  *) echo "pip: ProxyError('$https_proxy')" >&2; exit 1 ;;
esac)sh");
  // Each tool says what it was given, as tools do in their errors.
  machine.tool("curl", R"(echo "curl: (7) Failed to connect to $https_proxy for $*" >&2; exit 7)");
  machine.tool("pipx", R"(echo "Looking in indexes: $PIP_INDEX_URL"
echo "pipx: cannot install $* via $https_proxy" >&2; exit 1)");
  machine.env().set("PIP_INDEX_URL", "https://pip:SECRET2@index.example/simple/");
  HostConfig config = machine.config();
  config.settings.cli_repo = "https://x-access-token:SECRET1@github.example/corvane/corvane-cli";
  config.settings.package_index = "https://pip:SECRET2@index.example/simple/";
  auto sink = std::make_shared<testing::RecordingSink>();

  Dispatcher dispatcher(config);
  Answer answer = dispatcher.dispatch_and_wait("install_cli", Json::object(), sink);
  ASSERT_FALSE(answer.rejected) << answer.error;
  const std::string answered = to_json_text(answer.value);
  EXPECT_EQ(answer.value["ok"], false) << answered;

  std::string events;
  for (const auto& payload : sink->payloads())
    events += payload + "\n";
  std::string transcript;
  for (const auto& payload : sink->payloads()) {
    const Json event = Json::parse(payload);
    if (event.contains("path") && fs::exists(event["path"].get<std::string>()))
      transcript = testing::read_file(event["path"].get<std::string>());
  }
  ASSERT_FALSE(transcript.empty()) << events;
  // The addresses were shown, and the tools' lines reached every channel, only without secrets.
  EXPECT_NE(events.find("GET https://***@github.example/corvane/corvane-cli/archive/"),
            std::string::npos)
      << events;
  EXPECT_NE(transcript.find("Failed to connect to ***@proxy.example:3128"), std::string::npos)
      << transcript;
  for (const char* secret : {"SECRET1", "SECRET2", "SECRET3"}) {
    EXPECT_EQ(answered.find(secret), std::string::npos) << secret << " in the answer " << answered;
    EXPECT_EQ(events.find(secret), std::string::npos) << secret << " in the events " << events;
    EXPECT_EQ(transcript.find(secret), std::string::npos) << secret << " in the transcript\n"
                                                          << transcript;
  }

  const std::string links =
      to_json_text(dispatcher.dispatch_and_wait("links", Json::object(), nullptr).value);
  EXPECT_EQ(links.find("SECRET1"), std::string::npos) << links;
  EXPECT_NE(links.find("https://github.example/corvane/corvane-cli"), std::string::npos) << links;
}

// The report names where the latest version is read, and why it is not known.
struct ReportCase {
  const char* name;
  const char* curl;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class SecretsInTheReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SecretsInTheReport, StayHidden) {
  testing::FakeMachine machine;
  machine.tool("curl", GetParam().curl);
  HostConfig config = machine.config();
  config.settings.raw_host = "https://reader:SECRET5@raw.example";
  config.probe_time_limit = std::chrono::milliseconds(300);
  Dispatcher dispatcher(config);
  const std::string report = to_json_text(
      dispatcher.dispatch_and_wait("check_prerequisites", Json::object(), nullptr).value);
  EXPECT_EQ(report.find("SECRET5"), std::string::npos) << report;
  EXPECT_NE(report.find("https://***@raw.example/corvane/corvane-cli/"), std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(
    LatestVersion, SecretsInTheReport,
    ::testing::Values(
        ReportCase{
            "ServerAnswers404",
            R"(echo "curl: (22) The requested URL returned error: 404 for $*" >&2; exit 22)"},
        ReportCase{"CurlDoesNotAnswer", "exec sleep 30"},
        ReportCase{"CurlEchoesTheAddress", R"(echo "fetching $*" >&2; exit 6)"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What cvn prints reaches the page through the command's answer: its secrets stay behind too.
TEST(SecretsInAnInstall, ReachNoAnswerOfCvn) {
  testing::FakeMachine machine;
  machine.env().set("https_proxy", "proxyuser:SECRET3@proxy.example:3128");
  machine.tool("cvn", R"(echo "model call via $https_proxy"
echo "no answer from https://key:SECRET4@llm.example/v1" >&2; exit 1)");
  Dispatcher dispatcher(machine.config());
  const Json args = {{"path", (machine.root() / "p").string()}, {"name", "P"}, {"force", false}};
  Answer answer = dispatcher.dispatch_and_wait("init_project", args, nullptr);
  EXPECT_EQ(answer.value, (OrderedJson{{"ok", false},
                                       {"stdout", "model call via ***@proxy.example:3128"},
                                       {"stderr", "no answer from https://***@llm.example/v1"},
                                       {"hint", nullptr}}));
}

}  // namespace
}  // namespace corvane
