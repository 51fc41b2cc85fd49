// Reading why a tool failed on the network, by the tool's own exit code and words, and what the
// user is told for each cause.
#include "installer/network_failure.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvane {
namespace {

constexpr const char* kArchive =
    "https://github.com/corvane/corvane-cli/archive/refs/heads/main.tar.gz";

struct Seen {
  NetworkCause cause;
  std::string host;
  int status = 0;
};

void expect_seen(const NetworkFailure& got, const Seen& want) {
  EXPECT_EQ(static_cast<int>(got.cause), static_cast<int>(want.cause));
  EXPECT_EQ(got.host, want.host);
  EXPECT_EQ(got.status, want.status);
}

const std::optional<std::string> kNoProxy;
const std::optional<std::string> kProxy = "http://alice:secret@proxy.corp:3128";

struct CurlCase {
  const char* name;
  int exit_code;
  CurlReport report;
  std::string output;
  std::optional<std::string> proxy;
  Seen seen;
};

void PrintTo(const CurlCase& c, std::ostream* os) {
  *os << c.name;
}

const CurlCase kCurlCases[] = {
    {"NameFromTheMessage",
     6,
     {},
     "curl: (6) Could not resolve host: codeload.github.com",
     kNoProxy,
     {NetworkCause::kNameNotResolved, "codeload.github.com"}},
    {"NameWithoutAMessage", 6, {}, "", kNoProxy, {NetworkCause::kNameNotResolved, "github.com"}},
    {"Refused", 7, {}, "", kNoProxy, {NetworkCause::kUnreachable, "github.com"}},
    {"RefusedWithAProxyIsTheProxy",
     7,
     {},
     "",
     kProxy,
     {NetworkCause::kProxyUnreachable, "http://proxy.corp:3128"}},
    {"ProxyNameNotResolved",
     5,
     {},
     "",
     kProxy,
     {NetworkCause::kProxyUnreachable, "http://proxy.corp:3128"}},
    {"TimedOut", 28, {}, "", kNoProxy, {NetworkCause::kTimedOut, "github.com"}},
    {"StatusAfterARedirect",
     22,
     {404, 0, "https://codeload.github.com/x.tar.gz"},
     "",
     kNoProxy,
     {NetworkCause::kHttpStatus, "codeload.github.com", 404}},
    {"StatusFromTheMessageAlone",
     22,
     {},
     "curl: (22) The requested URL returned error: 403",
     kNoProxy,
     {NetworkCause::kHttpStatus, "github.com", 403}},
    {"ProxyAsksForCredentials",
     22,
     {407, 0, ""},
     "",
     kProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ConnectRefusedByTheProxy",
     56,
     {0, 403, ""},
     "",
     kProxy,
     {NetworkCause::kProxyRefused, "http://proxy.corp:3128", 403}},
    {"ConnectWantsCredentials",
     56,
     {0, 407, ""},
     "",
     kProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ResetWithoutAProxy", 56, {}, "", kNoProxy, {NetworkCause::kCutShort, "github.com"}},
    {"CutShort", 18, {200, 0, ""}, "", kNoProxy, {NetworkCause::kCutShort, "github.com"}},
    {"Certificate", 60, {}, "", kNoProxy, {NetworkCause::kTls, "github.com"}},
    {"Handshake", 35, {}, "", kNoProxy, {NetworkCause::kTls, "github.com"}},
    {"SizeAnnouncedTooLarge", 63, {}, "", kNoProxy, {NetworkCause::kTooLarge, "github.com"}},
    {"AWriteErrorIsNotTheNetwork", 23, {}, "", kNoProxy, {NetworkCause::kNone, ""}},
};
class CurlFailure : public ::testing::TestWithParam<CurlCase> {};

TEST_P(CurlFailure, IsReadByItsExitCodeAndReport) {
  const CurlCase& c = GetParam();
  expect_seen(diagnose_curl(c.exit_code, c.report, c.output, kArchive, c.proxy), c.seen);
}

INSTANTIATE_TEST_SUITE_P(Curl, CurlFailure, ::testing::ValuesIn(kCurlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkFailure, TheCurlReportIsReadBackFromItsOwnLine) {
  const std::string format = curl_report_format();
  EXPECT_TRUE(format.starts_with("corvane-curl-report: ")) << format;
  auto report = curl_report_line("corvane-curl-report: 407 200 https://github.com/x");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->http_code, 407);
  EXPECT_EQ(report->connect_code, 200);
  EXPECT_EQ(report->effective_url, "https://github.com/x");
  EXPECT_FALSE(curl_report_line("######## 45.0%"));
}

const std::optional<std::string> kPlainProxy = "http://proxy.corp:3128";

struct PythonCase {
  const char* name;
  std::string line;
  std::optional<std::string> proxy;
  Seen seen;
};

void PrintTo(const PythonCase& c, std::ostream* os) {
  *os << c.name;
}

const PythonCase kPythonCases[] = {
    {"Resolve",
     "network failure (resolve): gaierror: [Errno -3] Temporary failure",
     kNoProxy,
     {NetworkCause::kNameNotResolved, "github.com"}},
    {"ResolveThroughAProxyIsTheProxy",
     "network failure (resolve): gaierror: x",
     kPlainProxy,
     {NetworkCause::kProxyUnreachable, "http://proxy.corp:3128"}},
    {"Unreachable",
     "network failure (unreachable): ConnectionRefusedError: x",
     kNoProxy,
     {NetworkCause::kUnreachable, "github.com"}},
    {"Timeout",
     "network failure (timeout): slower than 1 byte/s for 30 s",
     kNoProxy,
     {NetworkCause::kTimedOut, "github.com"}},
    {"HttpStatus",
     "network failure (http 429): HTTPError: HTTP Error 429: Too Many Requests",
     kNoProxy,
     {NetworkCause::kHttpStatus, "github.com", 429}},
    {"Tls",
     "network failure (tls): SSLCertVerificationError: x",
     kNoProxy,
     {NetworkCause::kTls, "github.com"}},
    {"ProxyAuth",
     "network failure (proxy-auth): OSError: Tunnel connection failed: 407",
     kPlainProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ProxyRefused",
     "network failure (proxy-refused 403): OSError: Tunnel connection failed: 403",
     kPlainProxy,
     {NetworkCause::kProxyRefused, "http://proxy.corp:3128", 403}},
    {"CutShort",
     "network failure (cut-short): 10 of 99 bytes",
     kNoProxy,
     {NetworkCause::kCutShort, "github.com"}},
    {"TooLarge",
     "network failure (too-large): more than 5 bytes",
     kNoProxy,
     {NetworkCause::kTooLarge, "github.com"}},
    {"OtherCause", "network failure (other): ValueError: x", kNoProxy, {NetworkCause::kNone, ""}},
    {"NoCauseLine", "Traceback (most recent call last):", kNoProxy, {NetworkCause::kNone, ""}},
};

class PythonDownloadFailure : public ::testing::TestWithParam<PythonCase> {};

TEST_P(PythonDownloadFailure, ItsFailureLineNamesItsCause) {
  const PythonCase& c = GetParam();
  expect_seen(diagnose_python_failure("Downloaded 3%\n" + c.line, kArchive, c.proxy), c.seen);
}

INSTANTIATE_TEST_SUITE_P(Python, PythonDownloadFailure, ::testing::ValuesIn(kPythonCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToolLineCase {
  const char* name;
  std::string output;
  Seen seen;
};

void PrintTo(const ToolLineCase& c, std::ostream* os) {
  *os << c.name;
}

const ToolLineCase kToolLineCases[] = {
    {"GitNameNotResolved",
     "Cloning into '/tmp/pip-req-build'...\nfatal: unable to access "
     "'https://github.com/corvane/corvane-cli.git/': Could not resolve host: github.com",
     {NetworkCause::kNameNotResolved, "github.com"}},
    {"PipNameResolution",
     "WARNING: Retrying (Retry(total=4)) after connection broken by "
     "'NewConnectionError('<pip._vendor.urllib3.connection.HTTPSConnection object>: Failed to "
     "establish a new connection: [Errno -3] Temporary failure in name resolution')': "
     "/simple/setuptools/ HTTPSConnectionPool(host='pypi.org', port=443)",
     {NetworkCause::kNameNotResolved, "pypi.org"}},
    {"GitHttpStatus",
     "fatal: unable to access 'https://github.com/x.git/': The requested URL returned error: 404",
     {NetworkCause::kHttpStatus, "github.com", 404}},
    {"GitRepositoryNotFound",
     "remote: not found\nfatal: repository 'https://github.com/corvane/corvane-cli.git/' not "
     "found",
     {NetworkCause::kHttpStatus, "github.com", 404}},
    {"GitAuthenticationFailed",
     "fatal: Authentication failed for 'https://github.com/corvane/corvane-cli.git/'",
     {NetworkCause::kHttpStatus, "github.com", 401}},
    {"GitAsksForAUserName",
     "fatal: could not read Username for 'https://github.com': terminal prompts disabled",
     {NetworkCause::kHttpStatus, "the server", 401}},
    {"GitProxyWantsCredentials",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 407 from proxy "
     "after CONNECT",
     {NetworkCause::kProxyAuth, "the proxy", 407}},
    {"GitProxyRefuses",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 403 from proxy "
     "after CONNECT",
     {NetworkCause::kProxyRefused, "the proxy", 403}},
    {"PipCertificate",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): Max retries exceeded (Caused by "
     "SSLError(SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate "
     "verify failed')))",
     {NetworkCause::kTls, "pypi.org"}},
    {"PipProxyUnreachable",
     "ERROR: Could not install packages due to an OSError: HTTPSConnectionPool(host='pypi.org', "
     "port=443): Max retries exceeded (Caused by ProxyError('Cannot connect to proxy.'))",
     {NetworkCause::kProxyUnreachable, "the proxy"}},
    {"PipNotFound",
     "ERROR: 404 Client Error: Not Found for url: https://pypi.org/simple/corvane-cli/",
     {NetworkCause::kHttpStatus, "pypi.org", 404}},
    {"GitConnectFailed",
     "fatal: unable to access 'http://127.0.0.1:9/x.git/': Failed to connect to 127.0.0.1 port "
     "9 after 0 ms: Couldn't connect to server",
     {NetworkCause::kUnreachable, "127.0.0.1"}},
    {"GitTooSlow",
     "error: RPC failed; curl 28 Operation too slow. Less than 1 bytes/sec transferred the last "
     "30 seconds",
     {NetworkCause::kTimedOut, "the server"}},
    // pipx's shared-venv trouble that is not the network stays the shared-venv hint's.
    {"PipxSharedVenvIsNotTheNetwork",
     "Error: Command '['/h/.local/pipx/shared/bin/python', '-m', 'ensurepip']' returned "
     "non-zero exit status 1.",
     {NetworkCause::kNone, ""}},
    {"WheelBuildIsNotTheNetwork",
     "ERROR: Could not build wheels for corvane-cli",
     {NetworkCause::kNone, ""}},
};

class ToolOutputFailure : public ::testing::TestWithParam<ToolLineCase> {};

TEST_P(ToolOutputFailure, GitAndPipAreReadByTheirOwnLines) {
  expect_seen(diagnose_tool_output(GetParam().output), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Lines, ToolOutputFailure, ::testing::ValuesIn(kToolLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProxyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string url;
  std::optional<std::string> proxy;
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
  *os << c.name;
}

const ProxyCase kProxyCases[] = {
    {"None", {}, "https://github.com/x", std::nullopt},
    {"HttpsFromEitherCase", {{"HTTPS_PROXY", "http://p:1"}}, "https://github.com/x", "http://p:1"},
    {"LowerCaseFirst",
     {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}},
     "https://github.com/x",
     "http://lower:1"},
    {"HttpTakesOnlyTheLowerCase",
     {{"HTTP_PROXY", "http://p:1"}},
     "http://github.com/x",
     std::nullopt},
    {"AllProxyAtLast", {{"ALL_PROXY", "socks5://p:1"}}, "https://github.com/x", "socks5://p:1"},
    {"NoProxySuffix",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "localhost,.github.com"}},
     "https://codeload.github.com/x",
     std::nullopt},
    {"NoProxyExactHostWithPort",
     {{"http_proxy", "http://p:1"}, {"NO_PROXY", "127.0.0.1:8080"}},
     "http://127.0.0.1:8080/x",
     std::nullopt},
    {"NoProxyOtherHost",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "hub.com"}},
     "https://github.com/x",
     "http://p:1"},
    {"NoProxyStar",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "*"}},
     "https://github.com/x",
     std::nullopt},
};
class ProxyForUrl : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyForUrl, IsTheOneCurlWouldUse) {
  EnvBlock env;
  for (const auto& [name, value] : GetParam().env)
    env.set(name, value);
  EXPECT_EQ(proxy_for_url(GetParam().url, env), GetParam().proxy);
}

INSTANTIATE_TEST_SUITE_P(Variables, ProxyForUrl, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cause has words of its own: what happened, naming the host and the status, and what to
// do next.
const std::string kFromAFile =
    "download the CLI's source archive or wheel on another machine and choose “Install from a "
    "file…”.";

// A failure of the archive's download.
NetworkFailure at(NetworkCause cause, std::string host, int status = 0) {
  NetworkFailure f;
  f.cause = cause;
  f.host = std::move(host);
  f.status = status;
  f.address = kArchive;
  return f;
}

NetworkFailure too_large() {
  NetworkFailure f = at(NetworkCause::kTooLarge, "github.com");
  f.limit_bytes = 200'000'000;
  return f;
}

struct TextCase {
  const char* name;
  NetworkFailure failure;
  std::string text;
  std::string hint;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

const TextCase kTextCases[] = {
    {"NameNotResolved", at(NetworkCause::kNameNotResolved, "github.com"),
     "The name github.com could not be resolved: this machine seems to have no network, or no "
     "name server.",
     "Check the network connection and the proxy settings, then try again. Without a network, " +
         kFromAFile},
    {"Unreachable", at(NetworkCause::kUnreachable, "github.com"),
     "Could not connect to github.com: the connection was refused, or no network route leads "
     "there.",
     "Check the network connection, a firewall and the proxy settings, then try again, or " +
         kFromAFile},
    {"TimedOut", at(NetworkCause::kTimedOut, "github.com"), "github.com did not answer in time.",
     "The network or github.com is slow or blocked: check the connection and the proxy "
     "settings, then try again, or " +
         kFromAFile},
    {"NotFound", at(NetworkCause::kHttpStatus, "github.com", 404),
     "github.com answered HTTP 404 Not Found for " + std::string(kArchive) + ".",
     "Nothing is published at " + std::string(kArchive) +
         ": check the address (the CLI repository setting), or " + kFromAFile},
    {"Forbidden", at(NetworkCause::kHttpStatus, "github.com", 403),
     "github.com answered HTTP 403 Forbidden for " + std::string(kArchive) + ".",
     "github.com does not allow this download from here: try again later or from another "
     "network, or " +
         kFromAFile},
    {"RateLimited", at(NetworkCause::kHttpStatus, "github.com", 429),
     "github.com answered HTTP 429 Too Many Requests for " + std::string(kArchive) + ".",
     "github.com is limiting how often it may be asked: wait a few minutes, then try again."},
    {"ServerError", at(NetworkCause::kHttpStatus, "github.com", 500),
     "github.com answered HTTP 500 Internal Server Error for " + std::string(kArchive) + ".",
     "The trouble is on github.com's side: try again in a few minutes."},
    {"CutShort", at(NetworkCause::kCutShort, "github.com"),
     "The download from github.com was cut short: the connection closed before all of it "
     "arrived.",
     "Try again; if it keeps happening, the connection or a proxy is breaking downloads off."},
    {"Tls", at(NetworkCause::kTls, "github.com"),
     "The secure connection to github.com failed: its certificate is not trusted on this "
     "machine.",
     "If your organisation inspects secure connections, add its certificate authority to the "
     "system's certificate store, or point SSL_CERT_FILE, CURL_CA_BUNDLE, PIP_CERT, "
     "REQUESTS_CA_BUNDLE and GIT_SSL_CAINFO at a file that holds it, then try again."},
    {"ProxyUnreachable", at(NetworkCause::kProxyUnreachable, "http://proxy.corp:3128"),
     "Could not connect to the proxy http://proxy.corp:3128.",
     "Check the proxy settings (https_proxy and http_proxy, or the desktop's network settings) "
     "and that the proxy is running, then try again."},
    {"ProxyAuth", at(NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407),
     "The proxy http://proxy.corp:3128 asks for a user name and password (HTTP 407).",
     "Give the proxy your user name and password (http://user:password@host:port in "
     "https_proxy and http_proxy, or the desktop's proxy settings), then try again."},
    {"ProxyRefused", at(NetworkCause::kProxyRefused, "http://proxy.corp:3128", 403),
     "The proxy http://proxy.corp:3128 refused to connect to github.com (HTTP 403 Forbidden).",
     "Ask whoever runs the proxy to allow github.com, or try from another network."},
    {"WebPage", at(NetworkCause::kWebPage, "github.com"),
     "The server answered with a web page instead of the archive — a captive portal or a proxy "
     "sign-in page?",
     "Open a web browser and sign in to the network (or the proxy), then try again."},
    {"TooLarge", too_large(),
     "The download from github.com was stopped: it is larger than 200 MB, far more than the "
     "CLI's source could be.",
     "Check the address (the CLI repository setting), or " + kFromAFile},
};
class NetworkFailureWords : public ::testing::TestWithParam<TextCase> {};

TEST_P(NetworkFailureWords, EachCauseIsToldInItsOwnWords) {
  EXPECT_EQ(network_failure_text(GetParam().failure), GetParam().text);
  EXPECT_EQ(network_failure_hint(GetParam().failure), GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(Causes, NetworkFailureWords, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
