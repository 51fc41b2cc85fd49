// Reading why a tool failed on the network, by the tool's own exit code and words, and what the
// user is told for each cause.
#include <gtest/gtest.h>

#include "environment/curl_failure.h"
#include "environment/name_server.h"
#include "environment/network_failure_text.h"
#include "environment/proxy_variables.h"
#include "installer/python_network_cause.h"
#include "installer/tool_network_lines.h"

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

using Proxy = std::optional<ProxyChoice>;
const Proxy kNoProxy;
const Proxy kProxy = ProxyChoice{"http://alice:secret@proxy.corp:3128", {"https_proxy", false}};
const Proxy kDesktopProxy = ProxyChoice{"http://bob:pw@proxy.corp:3128", {"", true}};
const Proxy kPlainProxy = ProxyChoice{"http://proxy.corp:3128", {"https_proxy", false}};

struct CurlCase {
  const char* name;
  int exit_code;
  CurlReport report;
  std::string output;
  Proxy proxy;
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
     {404, 0, "https://codeload.github.com/x.tar.gz", ""},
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
     {407, 0, "", ""},
     "",
     kPlainProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ProxyRefusesTheCredentialsItWasGiven",
     22,
     {407, 0, "", ""},
     "",
     kProxy,
     {NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 407}},
    {"ConnectRefusedByTheProxy",
     56,
     {0, 403, "", ""},
     "",
     kProxy,
     {NetworkCause::kProxyRefused, "http://proxy.corp:3128", 403}},
    {"ConnectWantsCredentials",
     56,
     {0, 407, "", ""},
     "",
     kPlainProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ConnectRefusesTheCredentials",
     56,
     {0, 407, "", ""},
     "",
     kProxy,
     {NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 407}},
    {"TinyproxyAnswersConnectWith401",
     56,
     {0, 401, "", ""},
     "",
     kDesktopProxy,
     {NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 401}},
    {"SilentProxyIsTheProxy",
     28,
     {},
     "curl: (28) Operation timed out after 5001 milliseconds with 0 bytes received",
     kProxy,
     {NetworkCause::kProxyTimedOut, "http://proxy.corp:3128"}},
    {"SilentServerBehindAnAnsweringProxy",
     28,
     {0, 200, "", ""},
     "",
     kProxy,
     {NetworkCause::kTimedOut, "github.com"}},
    {"ResetWithoutAProxy", 56, {}, "", kNoProxy, {NetworkCause::kCutShort, "github.com"}},
    {"CutShort", 18, {200, 0, "", ""}, "", kNoProxy, {NetworkCause::kCutShort, "github.com"}},
    {"UntrustedAuthority",
     60,
     {},
     "curl: (60) SSL certificate problem: unable to get local issuer certificate",
     kNoProxy,
     {NetworkCause::kTlsUntrusted, "github.com"}},
    {"SelfSigned",
     60,
     {},
     "curl: (60) SSL certificate problem: self-signed certificate",
     kNoProxy,
     {NetworkCause::kTlsUntrusted, "github.com"}},
    {"AnotherName",
     60,
     {},
     "curl: (60) SSL: no alternative certificate subject name matches target host name "
     "'github.com'",
     kNoProxy,
     {NetworkCause::kTlsName, "github.com"}},
    {"Expired",
     60,
     {},
     "curl: (60) SSL certificate problem: certificate has expired",
     kNoProxy,
     {NetworkCause::kTlsExpired, "github.com"}},
    {"NotYetValid",
     60,
     {},
     "curl: (60) SSL certificate problem: certificate is not yet valid",
     kNoProxy,
     {NetworkCause::kTlsExpired, "github.com"}},
    {"PlainHttpOnAnHttpsAddress",
     35,
     {},
     "curl: (35) OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
     kNoProxy,
     {NetworkCause::kNoTls, "github.com"}},
    {"OtherHandshakeFailure",
     35,
     {},
     "curl: (35) OpenSSL/3.0.19: error:0A000410:SSL routines::sslv3 alert handshake failure",
     kNoProxy,
     {NetworkCause::kTlsUntrusted, "github.com"}},
    {"SizeAnnouncedTooLarge", 63, {}, "", kNoProxy, {NetworkCause::kTooLarge, "github.com"}},
    {"AWriteErrorIsNotTheNetwork", 23, {}, "", kNoProxy, {NetworkCause::kNone, ""}},
    // Refused by --proto-redir: the report names where the redirect led.
    {"RefusedARedirectToHttp",
     1,
     {302, 0, "http://mirror.example/main.tar.gz", ""},
     "curl: (1) Protocol \"http\" not supported or disabled in libcurl",
     kNoProxy,
     {NetworkCause::kInsecureRedirect, "github.com"}},
    {"UnsupportedProtocolWithoutARedirect",
     1,
     {},
     "curl: (1) Protocol \"gopher\" not supported",
     kNoProxy,
     {NetworkCause::kNone, ""}},
    {"TooManyRedirects",
     47,
     {301, 0, kArchive, ""},
     "curl: (47) Maximum (10) redirects followed",
     kNoProxy,
     {NetworkCause::kRedirectLoop, "github.com"}},
};

TEST(CurlFailure, ARefusedRedirectNamesWhereItLedWithoutItsCredentials) {
  const NetworkFailure failure =
      diagnose_curl(CurlRun{1,
                            {301, 0, "ftp://me:secret@files.example/x.tar.gz", ""},
                            "curl: (1) Protocol \"ftp\" not supported or disabled in libcurl",
                            kArchive,
                            kNoProxy,
                            0});
  EXPECT_EQ(network_failure_text(failure),
            "github.com redirected the download to ftp://***@files.example/x.tar.gz, which is not "
            "a secure address; nothing was downloaded from it.");
}
class CurlFailure : public ::testing::TestWithParam<CurlCase> {};

TEST_P(CurlFailure, IsReadByItsExitCodeAndReport) {
  const CurlCase& c = GetParam();
  expect_seen(diagnose_curl(CurlRun{c.exit_code, c.report, c.output, kArchive, c.proxy, 0}),
              c.seen);
}

TEST(CurlFailure, TheDetailsOfACertificateFault) {
  CurlRun run{60, {}, "", kArchive, kNoProxy, 0};
  run.output =
      "curl: (60) SSL: certificate subject name 'other.test' does not match target host name "
      "'github.com'";
  EXPECT_EQ(diagnose_curl(run).detail, "other.test");
  run.output =
      "curl: (60) SSL: no alternative certificate subject name matches target host name "
      "'github.com'\nX509v3 Subject Alternative Name:DNS:other.test, DNS:www.other.test\n";
  EXPECT_EQ(diagnose_curl(run).detail, "other.test, www.other.test");
  run.output = "curl: (60) SSL certificate problem: certificate has expired";
  run.now = 1'800'000'000;
  EXPECT_EQ(diagnose_curl(run).detail, "2027-01-15 08:00 UTC");
}

TEST(CurlFailure, RefusedCredentialsSayWhereTheyCameFrom) {
  CurlRun run{56, {0, 407, "", ""}, "", kArchive, kProxy, 0};
  EXPECT_EQ(diagnose_curl(run).proxy.variable, "https_proxy");
  run.proxy = kDesktopProxy;
  EXPECT_TRUE(diagnose_curl(run).proxy.from_desktop);
}

INSTANTIATE_TEST_SUITE_P(Curl, CurlFailure, ::testing::ValuesIn(kCurlCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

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

struct PythonCase {
  const char* name;
  std::string line;
  Proxy proxy;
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
    {"NoSuchHost",
     "network failure (nxdomain): gaierror: [Errno -2] Name or service not known",
     kNoProxy,
     {NetworkCause::kNoSuchHost, "github.com"}},
    {"TlsUntrusted",
     "network failure (tls-untrusted): SSLCertVerificationError: x",
     kNoProxy,
     {NetworkCause::kTlsUntrusted, "github.com"}},
    {"TlsName",
     "network failure (tls-name): other.test",
     kNoProxy,
     {NetworkCause::kTlsName, "github.com"}},
    {"TlsExpired",
     "network failure (tls-expired): SSLCertVerificationError: x",
     kNoProxy,
     {NetworkCause::kTlsExpired, "github.com"}},
    {"NoTls",
     "network failure (no-tls): SSLError: [SSL: WRONG_VERSION_NUMBER] wrong version number",
     kNoProxy,
     {NetworkCause::kNoTls, "github.com"}},
    {"ProxyAuth",
     "network failure (proxy-auth 407): OSError: Tunnel connection failed: 407",
     kPlainProxy,
     {NetworkCause::kProxyAuth, "http://proxy.corp:3128", 407}},
    {"ProxyAuthRefused",
     "network failure (proxy-auth 401): OSError: Tunnel connection failed: 401",
     kProxy,
     {NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 401}},
    {"ProxySilent",
     "network failure (proxy-timeout): TimeoutError: timed out",
     kProxy,
     {NetworkCause::kProxyTimedOut, "http://proxy.corp:3128"}},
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

TEST(PythonDownloadFailure, TheFailureLineIsReadIntoItsParts) {
  auto line = python_cause_line("x\nnetwork failure (proxy-refused 403): OSError: Tunnel: 403\n");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->cause, "proxy-refused");
  EXPECT_EQ(line->status, 403);
  EXPECT_EQ(line->detail, "OSError: Tunnel: 403");
  line = python_cause_line("network failure (tls-name): a.test, b.test");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->status, 0);
  EXPECT_EQ(line->detail, "a.test, b.test");
  EXPECT_FALSE(python_cause_line("network failure (unclosed"));
}

INSTANTIATE_TEST_SUITE_P(Python, PythonDownloadFailure, ::testing::ValuesIn(kPythonCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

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
     {NetworkCause::kHttpStatus, "", 401}},
    {"GitProxyWantsCredentials",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 407 from proxy "
     "after CONNECT",
     {NetworkCause::kProxyAuth, "", 407}},
    {"GitProxyRefuses",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 403 from proxy "
     "after CONNECT",
     {NetworkCause::kProxyRefused, "", 403}},
    {"PipCertificate",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): Max retries exceeded (Caused by "
     "SSLError(SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate "
     "verify failed')))",
     {NetworkCause::kTlsUntrusted, "pypi.org"}},
    {"PipProxyUnreachable",
     "ERROR: Could not install packages due to an OSError: HTTPSConnectionPool(host='pypi.org', "
     "port=443): Max retries exceeded (Caused by ProxyError('Cannot connect to proxy.'))",
     {NetworkCause::kProxyUnreachable, ""}},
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
     {NetworkCause::kTimedOut, ""}},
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
                         [](const auto& tested) { return std::string(tested.param.name); });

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
  auto choice = proxy_for_url(GetParam().url, env);
  EXPECT_EQ(choice ? std::optional<std::string>(choice->url) : std::nullopt, GetParam().proxy);
}

INSTANTIATE_TEST_SUITE_P(Variables, ProxyForUrl, ::testing::ValuesIn(kProxyCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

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

NetworkFailure with_detail(NetworkFailure f, std::string detail) {
  f.detail = std::move(detail);
  return f;
}

NetworkFailure from_variable(NetworkFailure f) {
  f.proxy.variable = "HTTPS_PROXY";
  return f;
}

NetworkFailure from_desktop(NetworkFailure f) {
  f.proxy.from_desktop = true;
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
    {"TlsUntrusted", at(NetworkCause::kTlsUntrusted, "github.com"),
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
     "file could be.",
     "Check the address (the CLI repository setting), or " + kFromAFile},
    {"NoSuchHost", at(NetworkCause::kNoSuchHost, "cli.corvane.test"),
     "cli.corvane.test does not exist in DNS.",
     "Check the address (the CLI repository setting) for a typing error, or " + kFromAFile},
    {"TlsName", with_detail(at(NetworkCause::kTlsName, "127.0.0.1"), "other.test"),
     "The secure connection to 127.0.0.1 failed: the certificate is for another name: "
     "other.test.",
     "Check the address (the CLI repository setting); if it is right, something between this "
     "computer and 127.0.0.1 answers in its place: try again from another network."},
    {"TlsExpired", with_detail(at(NetworkCause::kTlsExpired, "github.com"), "2031-05-01 10:00 UTC"),
     "The secure connection to github.com failed: its certificate has expired or is not yet "
     "valid; check this computer's date and time: it says 2031-05-01 10:00 UTC.",
     "Set this computer's date and time (or turn on setting them automatically), then try "
     "again; if they are right, github.com's certificate has run out: try again later."},
    {"NoTls", at(NetworkCause::kNoTls, "127.0.0.1"),
     "The secure connection to 127.0.0.1 failed: the server there does not speak TLS (plain "
     "HTTP on an https address).",
     "Check the address and its port (the CLI repository setting); if they are right, a proxy "
     "or firewall answers in the server's place: try again from another network."},
    {"ProxySilent", at(NetworkCause::kProxyTimedOut, "http://proxy.corp:3128"),
     "The proxy http://proxy.corp:3128 did not answer in time.",
     "Check the proxy settings (https_proxy and http_proxy, or the desktop's network settings) "
     "and that the proxy is running, then try again."},
    {"ProxyRefusesTheVariablesCredentials",
     from_variable(at(NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 407)),
     "The proxy http://proxy.corp:3128 refused the user name and password from the environment "
     "variable HTTPS_PROXY (HTTP 407).",
     "Correct the user name and password in the environment variable HTTPS_PROXY (or ask "
     "whoever runs the proxy whether the account works), then try again."},
    {"ProxyRefusesTheDesktopsCredentials",
     from_desktop(at(NetworkCause::kProxyAuthRefused, "http://proxy.corp:3128", 401)),
     "The proxy http://proxy.corp:3128 refused the user name and password from the desktop's "
     "proxy settings (HTTP 401).",
     "Correct the user name and password in the desktop's proxy settings (or ask whoever runs "
     "the proxy whether the account works), then try again."},
    {"AProxyNoToolNamed", at(NetworkCause::kProxyUnreachable, ""),
     "Could not connect to the proxy.",
     "Check the proxy settings (https_proxy and http_proxy, or the desktop's network settings) "
     "and that the proxy is running, then try again."},
};
class NetworkFailureWords : public ::testing::TestWithParam<TextCase> {};

TEST_P(NetworkFailureWords, EachCauseIsToldInItsOwnWords) {
  EXPECT_EQ(network_failure_text(GetParam().failure), GetParam().text);
  EXPECT_EQ(network_failure_hint(GetParam().failure), GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(Causes, NetworkFailureWords, ::testing::ValuesIn(kTextCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// From a tool's own line to what the user reads, one case for each phrase the tool lines are
// read by, in the order of that table.
struct LineToTextCase {
  const char* name;
  std::string line;
  std::string text;
};

void PrintTo(const LineToTextCase& c, std::ostream* os) {
  *os << c.name;
}

const LineToTextCase kLineToTextCases[] = {
    {"GitProxy407",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 407 from proxy "
     "after CONNECT",
     "The proxy asks for a user name and password (HTTP 407)."},
    {"Pip407",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): Max retries exceeded (Caused by "
     "ProxyError('Cannot connect to proxy.', OSError('Tunnel connection failed: 407 Proxy "
     "Authentication Required')))",
     "The proxy asks for a user name and password (HTTP 407)."},
    {"GitProxyRefuses",
     "fatal: unable to access 'https://github.com/x.git/': Received HTTP code 403 from proxy "
     "after CONNECT",
     "The proxy refused to connect to the server (HTTP 403 Forbidden)."},
    {"GitProxyNotResolved",
     "fatal: unable to access 'https://github.com/x.git/': Could not resolve proxy: proxy.corp",
     "Could not connect to the proxy."},
    {"PipProxyError",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): Max retries exceeded (Caused by "
     "ProxyError('Cannot connect to proxy.'))",
     "Could not connect to the proxy."},
    {"GitHostNotResolved",
     "fatal: unable to access 'https://github.com/x.git/': Could not resolve host: github.com",
     "The name github.com could not be resolved: this machine seems to have no network, or no "
     "name server."},
    {"PipNoSuchHost",
     "WARNING: Retrying after connection broken by 'NewConnectionError(': Failed to establish a "
     "new connection: [Errno -2] Name or service not known')': /simple/ "
     "HTTPSConnectionPool(host='index.corp.test', port=443)",
     "index.corp.test does not exist in DNS."},
    {"PipNoNameServer",
     "WARNING: Retrying after connection broken by 'NewConnectionError(': Failed to establish a "
     "new connection: [Errno -3] Temporary failure in name resolution')': /simple/ "
     "HTTPSConnectionPool(host='pypi.org', port=443)",
     "The name pypi.org could not be resolved: this machine seems to have no network, or no name "
     "server."},
    {"NoAddress",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): [Errno -5] No address associated "
     "with hostname",
     "The name pypi.org could not be resolved: this machine seems to have no network, or no name "
     "server."},
    {"MacNoSuchHost",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): [Errno 8] nodename nor servname "
     "provided, or not known",
     "pypi.org does not exist in DNS."},
    {"PipExpired",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): (Caused by SSLError("
     "SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: "
     "certificate has expired (_ssl.c:1006)')))",
     "The secure connection to pypi.org failed: its certificate has expired or is not yet valid; "
     "check this computer's date and time: it says something else."},
    {"PipNotYetValid",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): (Caused by SSLError("
     "SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: "
     "certificate is not yet valid (_ssl.c:1006)')))",
     "The secure connection to pypi.org failed: its certificate has expired or is not yet valid; "
     "check this computer's date and time: it says something else."},
    {"PipHostnameMismatch",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): (Caused by SSLError("
     "SSLCertVerificationError(1, \"[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: "
     "Hostname mismatch, certificate is not valid for 'pypi.org'. (_ssl.c:1006)\")))",
     "The secure connection to pypi.org failed: the certificate is for another name: not for "
     "pypi.org."},
    {"PipAddressMismatch",
     "ERROR: HTTPSConnectionPool(host='127.0.0.1', port=8443): (Caused by SSLError("
     "SSLCertVerificationError(1, \"[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: "
     "IP address mismatch, certificate is not valid for '127.0.0.1'. (_ssl.c:1006)\")))",
     "The secure connection to 127.0.0.1 failed: the certificate is for another name: not for "
     "127.0.0.1."},
    {"GitNoAlternativeName",
     "fatal: unable to access 'https://github.com/x.git/': SSL: no alternative certificate "
     "subject name matches target host name 'github.com'",
     "The secure connection to github.com failed: the certificate is for another name: not for "
     "github.com."},
    {"GitSubjectName",
     "fatal: unable to access 'https://github.com/x.git/': SSL: certificate subject name "
     "(other.test) does not match target host name 'github.com'",
     "The secure connection to github.com failed: the certificate is for another name: not for "
     "github.com."},
    {"PipPlainHttp",
     "ERROR: HTTPSConnectionPool(host='127.0.0.1', port=8443): (Caused by SSLError(SSLError(1, "
     "'[SSL: WRONG_VERSION_NUMBER] wrong version number (_ssl.c:1006)')))",
     "The secure connection to 127.0.0.1 failed: the server there does not speak TLS (plain HTTP "
     "on an https address)."},
    {"PipUntrusted",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): (Caused by SSLError("
     "SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: "
     "unable to get local issuer certificate (_ssl.c:1006)')))",
     "The secure connection to pypi.org failed: its certificate is not trusted on this machine."},
    {"GitOpenSslUntrusted",
     "fatal: unable to access 'https://github.com/x.git/': SSL certificate problem: unable to "
     "get local issuer certificate",
     "The secure connection to github.com failed: its certificate is not trusted on this "
     "machine."},
    {"GitGnutlsUntrusted",
     "fatal: unable to access 'https://github.com/x.git/': server certificate verification "
     "failed. CAfile: /etc/ssl/certs/ca-certificates.crt CRLfile: none",
     "The secure connection to github.com failed: its certificate is not trusted on this "
     "machine."},
    {"PipRefused",
     "WARNING: Retrying (Retry(total=4)) after connection broken by 'NewConnectionError(': "
     "Failed to establish a new connection: [Errno 111] Connection refused')': /simple/ "
     "HTTPSConnectionPool(host='pypi.org', port=443)",
     "Could not connect to pypi.org: the connection was refused, or no network route leads "
     "there."},
    {"PipNetworkUnreachable",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): [Errno 101] Network is unreachable",
     "Could not connect to pypi.org: the connection was refused, or no network route leads "
     "there."},
    {"PipNoRoute",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): [Errno 113] No route to host",
     "Could not connect to pypi.org: the connection was refused, or no network route leads "
     "there."},
    {"GitFailedToConnect",
     "fatal: unable to access 'http://127.0.0.1:9/x.git/': Failed to connect to 127.0.0.1 port "
     "9 after 0 ms: Couldn't connect to server",
     "Could not connect to 127.0.0.1: the connection was refused, or no network route leads "
     "there."},
    {"PipReadTimedOut",
     "WARNING: Retrying after connection broken by 'ReadTimeoutError(\"HTTPSConnectionPool("
     "host='pypi.org', port=443): Read timed out. (read timeout=15)\")'",
     "pypi.org did not answer in time."},
    {"PipConnectTimedOut",
     "ERROR: HTTPSConnectionPool(host='pypi.org', port=443): Max retries exceeded (Caused by "
     "ConnectTimeoutError(, 'Connection to pypi.org timed out. (connect timeout=15)')) "
     "[Errno 110] Connection timed out",
     "pypi.org did not answer in time."},
    {"GitOperationTimedOut",
     "fatal: unable to access 'https://github.com/x.git/': Operation timed out after 30000 "
     "milliseconds with 0 out of 0 bytes received",
     "github.com did not answer in time."},
    {"GitTooSlow",
     "error: RPC failed; curl 28 Operation too slow. Less than 1 bytes/sec transferred the last "
     "30 seconds",
     "The server did not answer in time."},
    {"GitStatus",
     "fatal: unable to access 'https://github.com/x.git/': The requested URL returned error: 503",
     "github.com answered HTTP 503 Service Unavailable for https://github.com/x.git/."},
    {"PipClientError",
     "ERROR: 404 Client Error: Not Found for url: https://pypi.org/simple/corvane-cli/",
     "pypi.org answered HTTP 404 Not Found for https://pypi.org/simple/corvane-cli/."},
    {"PipServerError",
     "ERROR: 502 Server Error: Bad Gateway for url: https://pypi.org/simple/corvane-cli/",
     "pypi.org answered HTTP 502 Bad Gateway for https://pypi.org/simple/corvane-cli/."},
    {"GitPromptsDisabled",
     "fatal: could not read Username for 'https://github.com': terminal prompts disabled",
     "The server answered HTTP 401 Unauthorized."},
    {"GitRepositoryNotFound",
     "fatal: repository 'https://github.com/corvane/corvane-cli.git/' not found",
     "github.com answered HTTP 404 Not Found."},
    {"GitAuthenticationFailed",
     "fatal: Authentication failed for 'https://github.com/corvane/corvane-cli.git/'",
     "github.com answered HTTP 401 Unauthorized."},
};

class ToolLineToText : public ::testing::TestWithParam<LineToTextCase> {};

TEST_P(ToolLineToText, EndsInWordsThatMatchTheFault) {
  CommandResult failed{false, "Collecting corvane-cli\n" + GetParam().line + "\n", "", {}};
  ASSERT_TRUE(explain_network_failure(failed));
  EXPECT_EQ(failed.stderr_text, GetParam().text);
  EXPECT_TRUE(failed.hint && !failed.hint->empty());
}

INSTANTIATE_TEST_SUITE_P(EveryPhrase, ToolLineToText, ::testing::ValuesIn(kLineToTextCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(NameServers, AreNotAskedOnAMachineWithoutTheirSettings) {
  testing::TempDir root;
  const MachineLayout layout = MachineLayout{}.rooted_at(root.path().string());
  NetworkFailure f;
  f.cause = NetworkCause::kNameNotResolved;
  f.host = "cli.corvane.test";
  tell_missing_name(f, layout);
  EXPECT_EQ(static_cast<int>(f.cause), static_cast<int>(NetworkCause::kNameNotResolved));
}

TEST(NameServers, AnAddressNeedsNoName) {
  EXPECT_EQ(ask_name_servers("127.0.0.1"), NameAnswer::kExists);
  EXPECT_EQ(ask_name_servers("[::1]"), NameAnswer::kExists);
}

}  // namespace
}  // namespace corvane
