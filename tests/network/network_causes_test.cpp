// The causes a user meets on real broken networks, each in its own words: the latest-version
// check bounded and through the desktop's proxy, TLS faults told apart with a CA of the test's
// own, a proxy that refuses the credentials it was given, and a proxy that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "background_child.h"
#include "fault_server.h"
#include "local_ca.h"
#include "real_install.h"
#include "self_signed_certificate.h"
#include "test_support.h"
#include "tinyproxy.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kVersionPath = "/corvane/corvane-cli/main/src/cvn_cli/__init__.py";
constexpr const char* kArchivePath = "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";
const testing::ProxyCredentials kCredentials{"corvane", "s3cret"};

// A GNOME desktop whose settings send http and https traffic to `proxy_port`, loopback
// included, with `credentials` when given.
void use_desktop_proxy(testing::RealMachine& machine, int proxy_port,
                       const testing::ProxyCredentials* credentials = nullptr) {
  const std::string port = std::to_string(proxy_port);
  std::string keyfile =
      "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
      "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
      port + "\n";
  if (credentials) {
    keyfile += "use-authentication=true\nauthentication-user='" + credentials->user +
               "'\nauthentication-password='" + credentials->password + "'\n";
  }
  keyfile += "\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + port + "\n";
  const fs::path config = machine.root() / "config";
  testing::write_file(config / "glib-2.0/settings/keyfile", keyfile);
  machine.set("GSETTINGS_BACKEND", "keyfile");
  machine.set("XDG_CONFIG_HOME", config.string());
  machine.set("XDG_CURRENT_DESKTOP", "GNOME");
}

// The largest resident size of any child this test has waited for, in KiB.
long peak_child_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// check_prerequisites' answer, the first line it printed.
json report_of(const testing::InstallRun& run) {
  return json::parse(run.output.substr(0, run.output.find('\n')), nullptr, false);
}

std::string latest_unknown(const testing::InstallRun& run) {
  const json report = report_of(run);
  if (!report.is_object() || !report.contains("cvnDetails"))
    return "(no answer) " + run.output;
  return report["cvnDetails"].value("latestUnknown", "");
}

TEST(VersionCheck, AnEndlessVersionFileIsCutOffAt64KiB) {
  testing::FaultServer server(json{{kVersionPath, {{"zeros", 1LL << 40}}}});
  ASSERT_EQ(server.error(), "");
  testing::RealMachine machine;
  machine.settings({{"raw_host", server.base_url()}});

  const testing::InstallRun run = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(run),
            "The download from 127.0.0.1 was stopped: it is larger than 64 KiB, far more than the "
            "file could be.");
  EXPECT_TRUE(report_of(run)["cvnLatestVersion"].is_null()) << run.output;
  // The 5-second limit never comes into it; the runner never holds the body.
  EXPECT_LT(run.took, 4s);
  EXPECT_LT(peak_child_kib(), 200 * 1024);
}

TEST(VersionCheck, GoesThroughTheDesktopsProxy) {
  testing::Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  testing::FaultServer server(json{{kVersionPath, {{"body", "__version__ = '0.7.0'\n"}}}});
  ASSERT_EQ(server.error(), "");
  testing::RealMachine machine;
  use_desktop_proxy(machine, proxy.port());
  machine.settings({{"raw_host", server.base_url()}});

  const testing::InstallRun run = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(report_of(run)["cvnLatestVersion"], "0.7.0") << run.output;
  auto requests = server.requests_for(kVersionPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(via_tinyproxy(requests[0])) << proxy.log();
}

TEST(VersionCheck, ADesktopProxyThatIsDownIsNamed) {
  testing::FaultServer server(json{{kVersionPath, {{"body", "__version__ = '0.7.0'\n"}}}});
  ASSERT_EQ(server.error(), "");
  testing::RealMachine machine;
  const int closed = testing::closed_loopback_port();
  use_desktop_proxy(machine, closed);
  machine.settings({{"raw_host", server.base_url()}});

  const testing::InstallRun run = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(run),
            "Could not connect to the proxy http://127.0.0.1:" + std::to_string(closed) + ".");
  EXPECT_TRUE(server.requests().empty());
}

TEST(VersionCheck, ARedirectOffHttpsIsRefused) {
  testing::RealMachine machine;
  testing::FaultServer plain(json{{kVersionPath, {{"body", "__version__ = '9.9.9'\n"}}}});
  ASSERT_EQ(plain.error(), "");
  std::string error;
  const std::optional<testing::Certificate> cert =
      testing::make_self_signed_certificate(machine.root(), &error);
  ASSERT_TRUE(cert) << error;
  machine.set("SSL_CERT_FILE", cert->cert.string());
  machine.set("CURL_CA_BUNDLE", cert->cert.string());
  const std::string to = plain.base_url() + kVersionPath;
  testing::FaultServer first(
      json{{kVersionPath, {{"status", 302}, {"headers", {{"Location", to}}}, {"body", ""}}}}, cert);
  ASSERT_EQ(first.error(), "");
  machine.settings({{"raw_host", first.base_url()}});

  const testing::InstallRun run = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(run), "127.0.0.1 redirected the download to " + to +
                                     ", which is not a secure address; nothing was downloaded "
                                     "from it.");
  EXPECT_TRUE(report_of(run)["cvnLatestVersion"].is_null()) << run.output;
  EXPECT_TRUE(plain.requests().empty()) << "the refused address was asked";
}

// One server certificate fault, and what each way of asking says about it.
struct TlsCase {
  const char* name;
  // The certificate the server shows; nothing: the server speaks plain HTTP on the port.
  std::optional<testing::CertificateSpec> certificate;
  std::string cause;  // the install's cause id
  // The text with "HOST" for 127.0.0.1; a regular expression where it holds the clock.
  std::string text;
};

void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kDateNow = R"(\d{4}-\d\d-\d\d \d\d:\d\d UTC)";

const TlsCase kTlsCases[] = {
    {"AnotherName",
     testing::CertificateSpec{"other", "DNS:other.test,DNS:www.other.test", "20200101000000Z",
                              "20991231000000Z"},
     "tls-name",
     "The secure connection to 127\\.0\\.0\\.1 failed: the certificate is for another name: "
     "other\\.test, www\\.other\\.test\\."},
    {"Expired",
     testing::CertificateSpec{"expired", "IP:127.0.0.1", "20200101000000Z", "20210101000000Z"},
     "tls-expired",
     "The secure connection to 127\\.0\\.0\\.1 failed: its certificate has expired or is not yet "
     "valid; check this computer's date and time: it says " +
         kDateNow + "\\."},
    {"NotYetValid",
     testing::CertificateSpec{"future", "IP:127.0.0.1", "20500101000000Z", "20510101000000Z"},
     "tls-expired",
     "The secure connection to 127\\.0\\.0\\.1 failed: its certificate has expired or is not yet "
     "valid; check this computer's date and time: it says " +
         kDateNow + "\\."},
    {"PlainHttpOnAnHttpsAddress", std::nullopt, "no-tls",
     "The secure connection to 127\\.0\\.0\\.1 failed: the server there does not speak TLS "
     "\\(plain HTTP on an https address\\)\\."},
};

class TlsFault : public ::testing::TestWithParam<TlsCase> {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<testing::LocalCa>(machine_.root() / "ca");
    ASSERT_EQ(ca_->error(), "");
    std::optional<testing::Certificate> certificate;
    if (GetParam().certificate) {
      std::string error;
      certificate = ca_->issue(*GetParam().certificate, &error);
      ASSERT_TRUE(certificate) << error;
    }
    const json routes = {{kVersionPath, {{"body", "__version__ = '0.7.0'\n"}}},
                         {kArchivePath, {{"body", "not an archive"}}}};
    server_ = std::make_unique<testing::FaultServer>(routes, certificate);
    ASSERT_EQ(server_->error(), "");
    std::string base = server_->base_url();
    if (!certificate)
      base.replace(0, 4, "https");  // the plain server, asked as if it spoke TLS
    machine_.set("CURL_CA_BUNDLE", ca_->certificate().string());
    machine_.set("SSL_CERT_FILE", ca_->certificate().string());
    json settings = testing::short_network_limits();
    settings["raw_host"] = base;
    settings["cli_repo"] = base + "/corvane/corvane-cli";
    machine_.settings(settings);
  }

  void expect_text(const std::string& text, const std::string& output) {
    EXPECT_TRUE(std::regex_match(text, std::regex(GetParam().text))) << text << "\n" << output;
  }

  void expect_install_fails_in_its_words() {
    const testing::InstallRun run = machine_.install();
    ASSERT_TRUE(run.answer.is_object()) << run.output;
    EXPECT_EQ(run.answer["ok"], false);
    EXPECT_EQ(run.answer["cause"], GetParam().cause) << run.output;
    expect_text(run.answer.value("stderr", ""), run.output);
    EXPECT_LT(run.took, 30s);
  }

  testing::RealMachine machine_;
  std::unique_ptr<testing::LocalCa> ca_;
  std::unique_ptr<testing::FaultServer> server_;
};

TEST_P(TlsFault, TheVersionCheckSaysWhichFault) {
  const testing::InstallRun run = machine_.call("check_prerequisites", json::object());
  expect_text(latest_unknown(run), run.output);
}

TEST_P(TlsFault, TheInstallWithCurlSaysWhichFault) {
  expect_install_fails_in_its_words();
}

TEST_P(TlsFault, TheInstallWithPythonSaysWhichFault) {
  machine_.without_curl();
  expect_install_fails_in_its_words();
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsFault, ::testing::ValuesIn(kTlsCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// An https server the test's CA vouches for, behind tinyproxy asking for credentials.
class ProxyCredentialsRefused : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<testing::LocalCa>(machine_.root() / "ca");
    ASSERT_EQ(ca_->error(), "");
    std::string error;
    auto certificate =
        ca_->issue({"server", "IP:127.0.0.1", "20200101000000Z", "20991231000000Z"}, &error);
    ASSERT_TRUE(certificate) << error;
    server_ = std::make_unique<testing::FaultServer>(
        json{{kVersionPath, {{"body", "__version__ = '0.7.0'\n"}}},
             {kArchivePath, {{"body", "not an archive"}}}},
        certificate);
    ASSERT_EQ(server_->error(), "");
    proxy_ =
        std::make_unique<testing::Tinyproxy>(testing::TinyproxyOptions{.basic_auth = kCredentials});
    ASSERT_EQ(proxy_->error(), "");
    machine_.set("CURL_CA_BUNDLE", ca_->certificate().string());
    machine_.set("SSL_CERT_FILE", ca_->certificate().string());
    json settings = testing::short_network_limits();
    settings["raw_host"] = server_->base_url();
    settings["cli_repo"] = server_->base_url() + "/corvane/corvane-cli";
    machine_.settings(settings);
  }

  std::string proxy_origin() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }

  testing::RealMachine machine_;
  std::unique_ptr<testing::LocalCa> ca_;
  std::unique_ptr<testing::FaultServer> server_;
  std::unique_ptr<testing::Tinyproxy> proxy_;
};

TEST_F(ProxyCredentialsRefused, FromTheEnvironmentVariable) {
  machine_.set("https_proxy",
               "http://corvane:wrong-one@127.0.0.1:" + std::to_string(proxy_->port()));
  const testing::InstallRun run = machine_.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"],
            "The proxy " + proxy_origin() +
                " refused the user name and password from the environment variable https_proxy "
                "(HTTP 401).");
  EXPECT_EQ(run.answer["cause"], "proxy-auth-refused");
  EXPECT_EQ(run.output.find("wrong-one"), std::string::npos) << run.output;
  EXPECT_TRUE(server_->requests().empty());
}

// The desktop's settings hold credentials for its http proxy only, so the server is asked over
// http here.
TEST_F(ProxyCredentialsRefused, FromTheDesktopsSettings) {
  testing::FaultServer plain(json{{kVersionPath, {{"body", "__version__ = '0.7.0'\n"}}},
                                  {kArchivePath, {{"body", "not an archive"}}}});
  ASSERT_EQ(plain.error(), "");
  json settings = testing::short_network_limits();
  settings["raw_host"] = plain.base_url();
  settings["cli_repo"] = plain.base_url() + "/corvane/corvane-cli";
  machine_.settings(settings);
  const testing::ProxyCredentials wrong{"corvane", "wrong-one"};
  use_desktop_proxy(machine_, proxy_->port(), &wrong);
  const testing::InstallRun run = machine_.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"],
            "The proxy " + proxy_origin() +
                " refused the user name and password from the desktop's proxy settings (HTTP "
                "401).");
  EXPECT_EQ(run.output.find("wrong-one"), std::string::npos) << run.output;
  EXPECT_TRUE(plain.requests().empty());

  const testing::InstallRun check = machine_.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(check),
            "The proxy " + proxy_origin() +
                " refused the user name and password from the desktop's proxy settings (HTTP "
                "401).");
}

TEST_F(ProxyCredentialsRefused, NoneGivenIsAskedFor) {
  machine_.set("https_proxy", proxy_origin());
  const testing::InstallRun run = machine_.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"],
            "The proxy " + proxy_origin() + " asks for a user name and password (HTTP 407).");
  EXPECT_EQ(run.answer["cause"], "proxy-auth");
}

// A Squid-like proxy that answers 407 to every request, credentials or none, and a server it
// never reaches; the credentials come in the proxy variable's URL.
struct RefusingProxyCase {
  const char* name;
  const char* variable;
  const char* scheme;  // the server's: https goes through CONNECT, http through a plain GET
  const char* method;  // what the proxy is asked
};

void PrintTo(const RefusingProxyCase& c, std::ostream* os) {
  *os << c.name;
}

class ProxyAnswers407 : public ::testing::TestWithParam<RefusingProxyCase> {};

TEST_P(ProxyAnswers407, ToTheVariablesCredentialsIsToldAndThePasswordIsNotShown) {
  const RefusingProxyCase& c = GetParam();
  testing::FaultServer proxy(
      json{{"*",
            {{"status", 407},
             {"headers", {{"Proxy-Authenticate", "Basic realm=\"x\""}}},
             {"content_type", "text/html"},
             {"body", "<html><body>Cache Access Denied.</body></html>\n"}}}});
  ASSERT_EQ(proxy.error(), "");
  const std::string origin = proxy.base_url();
  testing::RealMachine machine;
  const std::string server = std::string(c.scheme) + "://cli.corvane.test";
  json settings = testing::short_network_limits();
  settings["cli_repo"] = server + "/corvane/corvane-cli";
  settings["raw_host"] = server;
  machine.settings(settings);
  const std::string password = "Wr0ng-pa55";
  machine.set(c.variable,
              "http://corvane:" + password + "@127.0.0.1:" + std::to_string(proxy.port()));
  const std::string text = "The proxy " + origin +
                           " refused the user name and password from the environment variable " +
                           c.variable + " (HTTP 407).";

  const testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"], text) << run.output;
  EXPECT_EQ(run.answer["hint"], "Correct the user name and password in the environment variable " +
                                    std::string(c.variable) +
                                    " (or ask whoever runs the proxy whether the account "
                                    "works), then try again.");
  EXPECT_EQ(run.answer["cause"], "proxy-auth-refused");
  EXPECT_EQ(run.answer.dump().find(password), std::string::npos) << run.answer.dump();
  for (const auto& event : run.events)
    EXPECT_EQ(event.dump().find(password), std::string::npos) << event.dump();
  EXPECT_EQ(run.transcript.find(password), std::string::npos) << run.transcript;
  EXPECT_EQ(run.output.find(password), std::string::npos) << run.output;
  // The credentials were offered, and refused: not merely never sent.
  const auto asked = proxy.requests();
  ASSERT_FALSE(asked.empty());
  for (const auto& request : asked) {
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.headers.count("proxy-authorization"), 1u) << request.method;
  }

  const testing::InstallRun check = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(check), text) << check.output;
  EXPECT_EQ(check.output.find(password), std::string::npos) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Squid, ProxyAnswers407,
                         ::testing::Values(RefusingProxyCase{"ConnectThroughHttpsProxy",
                                                             "https_proxy", "https", "CONNECT"},
                                           RefusingProxyCase{"GetThroughHttpProxy", "http_proxy",
                                                             "http", "GET"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(SilentProxy, IsNamedAsTheProxyNotTheServer) {
  // Takes the connection and every request, and never answers.
  testing::FaultServer silent(json{{"*", {{"silent", true}}}});
  ASSERT_EQ(silent.error(), "");
  testing::RealMachine machine;
  json settings = testing::short_network_limits();
  settings["cli_repo"] = "http://cli.corvane.test/corvane/corvane-cli";
  settings["raw_host"] = "http://cli.corvane.test";
  machine.settings(settings);
  machine.set("http_proxy", silent.base_url());

  const testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"], "The proxy " + silent.base_url() + " did not answer in time.");
  EXPECT_EQ(run.answer["cause"], "proxy-timed-out");

  const testing::InstallRun check = machine.call("check_prerequisites", json::object());
  EXPECT_EQ(latest_unknown(check), "The proxy " + silent.base_url() + " did not answer in time.");
}

// A port on 127.0.0.1 whose connections the kernel completes and no one ever reads: a proxy
// that takes CONNECT and never answers it.
class MuteListener {
 public:
  MuteListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(fd_.get(), 16) == 0 &&
        getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  int port() const { return port_; }

 private:
  UniqueFd fd_;
  int port_ = 0;
};

class SilentConnect : public ::testing::TestWithParam<bool> {};

TEST_P(SilentConnect, TheDownloadNamesTheProxy) {
  MuteListener proxy;
  ASSERT_NE(proxy.port(), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(proxy.port());
  testing::RealMachine machine;
  json settings = testing::short_network_limits();
  settings["cli_repo"] = "https://cli.corvane.test/corvane/corvane-cli";
  machine.settings(settings);
  machine.set("https_proxy", origin);
  if (!GetParam())
    machine.without_curl();

  const testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"], "The proxy " + origin + " did not answer in time.");
  EXPECT_EQ(run.answer["cause"], "proxy-timed-out");
  EXPECT_LT(run.took, 30s);
}

INSTANTIATE_TEST_SUITE_P(Downloads, SilentConnect, ::testing::Bool(),
                         [](const auto& tested) { return tested.param ? "Curl" : "Python"; });

// A name server of the test's own on 127.0.0.1:53 that answers NXDOMAIN to every question.
class NxdomainNameServer {
 public:
  NxdomainNameServer()
      : process_(
            Command{"/usr/bin/python3", {CORVANE_NETWORK_FIXTURES_DIR "/nxdomain_dns.py", "53"}},
            testing::BackgroundChild::Stdout::kPipe) {
    error_ = process_.start_error();
    if (error_.empty() && !said_port())
      error_ = "the name server did not start";
  }
  const std::string& error() const { return error_; }

 private:
  bool said_port() {
    pollfd pfd{process_.stdout_fd(), POLLIN, 0};
    if (poll(&pfd, 1, 10'000) != 1)
      return false;
    char buffer[64];
    const ssize_t n = read(pfd.fd, buffer, sizeof buffer);
    return n > 0 && std::string_view(buffer, static_cast<size_t>(n)).starts_with("port ");
  }

  testing::BackgroundChild process_;
  std::string error_;
};

// A name that no name server knows, or no name server at all.
struct NameCase {
  const char* name;
  bool name_server;  // one answers (NXDOMAIN) on 127.0.0.1
  bool curl;
  std::string text;
  std::string cause;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kNoSuchHost = "cli.corvane.test does not exist in DNS.";
const std::string kNoNameServer =
    "The name cli.corvane.test could not be resolved: this machine seems to have no network, or "
    "no name server.";

const NameCase kNameCases[] = {
    {"NxdomainWithCurl", true, true, kNoSuchHost, "nxdomain"},
    {"NxdomainWithPython", true, false, kNoSuchHost, "nxdomain"},
    {"NoNameServerWithCurl", false, true, kNoNameServer, "offline"},
    {"NoNameServerWithPython", false, false, kNoNameServer, "offline"},
};

class NameFault : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameFault, AMissingNameIsToldApartFromAMissingNameServer) {
  const NameCase& c = GetParam();
  std::optional<NxdomainNameServer> name_server;
  if (c.name_server) {
    name_server.emplace();
    ASSERT_EQ(name_server->error(), "");
  }
  testing::RealMachine machine;
  // Nothing else listens on 127.0.0.1:53, so without the server the question is refused.
  testing::write_file(machine.root() / "resolv.conf",
                      "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  machine.use_resolv_conf(machine.root() / "resolv.conf");
  if (!c.curl)
    machine.without_curl();
  json settings = testing::short_network_limits();
  settings["cli_repo"] = "https://cli.corvane.test/corvane/corvane-cli";
  settings["raw_host"] = "https://cli.corvane.test";
  machine.settings(settings);

  const testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"], c.text) << run.output;
  EXPECT_EQ(run.answer["cause"], c.cause);
  EXPECT_LT(run.took, 30s);
  if (c.curl) {
    const testing::InstallRun check = machine.call("check_prerequisites", json::object());
    EXPECT_EQ(latest_unknown(check), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, NameFault, ::testing::ValuesIn(kNameCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
