// The network fixtures fail the way real networks do: each fault is checked against the real
// curl, by the exit code and output the installer's downloads will see.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_server.h"
#include "support/process.h"
#include "test_support.h"
#include "tinyproxy.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::FaultServer;
using testing::Tinyproxy;

// CORVANE_FIXTURES_DIR must be a string literal, since the compiler joins it to the path. The case
// that serves this file also reads its expected bytes from it, so editing the file does not break
// the test.
constexpr const char* kServedFile = CORVANE_FIXTURES_DIR "/cvn_cli/pyproject.toml";
// Used both to set up the proxy and to build curl's --proxy-user argument, so the two cannot drift
// apart. curl splits that argument at the first colon, so the user name must not hold one.
const testing::ProxyCredentials kCredentials{"corvane", "s3cret"};

enum class Scheme { kHttp, kHttps };
// kOpen, kAsksForCredentials and kDeniesEveryone start a tinyproxy. kClosedPort starts nothing and
// gives curl a proxy address where nothing listens.
enum class Proxy { kNone, kOpen, kAsksForCredentials, kDeniesEveryone, kClosedPort };

// What a case starts and asks curl to do.
struct Given {
  json routes;
  Scheme scheme;
  Proxy proxy;
  std::vector<std::string> curl_args;  // "{cert}" stands for the server's certificate
};

// What curl and the server then report.
struct Seen {
  int curl_exit;
  std::string curl_output;
  size_t requests;     // the server's, for /file
  // Compared request by request, so its value has no effect in a case that expects no requests.
  bool via_tinyproxy;  // those requests carry the Via header tinyproxy adds
};

struct FaultCase {
  const char* name;
  Given given;
  Seen seen;
};

// GoogleTest finds this by the argument's type and uses it to describe a failing case, instead of
// dumping the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name << ": routes " << c.given.routes.dump();
}

// The braces make a JSON object, because the inner list is a pair that starts with a string:
// {"body": "bytes"} becomes {"/file": {"body": "bytes"}}.
json at_file(json behaviour) {
  return {{"/file", std::move(behaviour)}};
}

// The rows fill Given and Seen by position, so a field moved in either struct must be moved in
// each row too. Without --fail curl exits 0 on an HTTP error, which is why 503, 407 and 403 stand
// beside exit 0, while the 404 row, which passes --fail, expects 22. The zeros row asks for 1 <<
// 20 bytes and expects 1048576 downloaded.
std::vector<FaultCase> fault_cases() {
  using enum Scheme;
  using enum Proxy;
  // Drops the body and prints just the status, so the expected output is three digits: 407 from
  // the proxy, or 000 when no answer came.
  const std::vector<std::string> code = {"-o", "/dev/null", "-w", "%{http_code}"};
  const json body = at_file({{"body", "bytes"}});
  return {
      {"body", {body, kHttp, kNone, {}}, {0, "bytes", 1, false}},
      {"file served as bytes",
       {at_file({{"body_file", kServedFile}}), kHttp, kNone, {}},
       {0, testing::read_file(kServedFile), 1, false}},
      {"catch all route", {{{"*", {{"body", "any"}}}}, kHttp, kNone, {}}, {0, "any", 1, false}},
      {"unlisted path is 404", {json::object(), kHttp, kNone, {"--fail"}}, {22, "", 1, false}},
      {"status and headers",
       {at_file({{"status", 503}, {"headers", {{"Retry-After", "3600"}}}}),
        kHttp,
        kNone,
        {"-o", "/dev/null", "-w", "%{http_code} %header{retry-after}"}},
       {0, "503 3600", 1, false}},
      {"truncated body",
       {at_file({{"body", "abcd"}, {"truncate", 10}}), kHttp, kNone, {}},
       {18, "abcd", 1, false}},
      {"zeros without length",
       {at_file({{"zeros", 1 << 20}}),
        kHttp,
        kNone,
        {"-o", "/dev/null", "-w", "%{size_download} [%header{content-length}]"}},
       {0, "1048576 []", 1, false}},
      {"dripped body",
       {at_file({{"body", "slow"}, {"drip_ms", 5}}), kHttp, kNone, {}},
       {0, "slow", 1, false}},
      // The two hangs differ in whether a status ever arrives.
      {"silent server",
       {at_file({{"silent", true}}), kHttp, kNone, {"--max-time", "2", "-w", "%{http_code}"}},
       {28, "000", 1, false}},
      {"stall after headers",
       {at_file({{"stall_after_headers", true}}),
        kHttp,
        kNone,
        {"--speed-limit", "1", "--speed-time", "2", "-w", "%{http_code}"}},
       {28, "200", 1, false}},
      // The handshake fails before any request is sent.
      {"untrusted certificate", {body, kHttps, kNone, {}}, {60, "", 0, false}},
      {"trusted certificate",
       {body, kHttps, kNone, {"--cacert", "{cert}"}},
       {0, "bytes", 1, false}},
      {"through tinyproxy", {body, kHttp, kOpen, {}}, {0, "bytes", 1, true}},
      // In a CONNECT tunnel the proxy passes on bytes it cannot read, so it adds nothing.
      {"tunnel through tinyproxy",
       {body, kHttps, kOpen, {"--cacert", "{cert}"}},
       {0, "bytes", 1, false}},
      {"proxy asks for credentials",
       {body, kHttp, kAsksForCredentials, code},
       {0, "407", 0, false}},
      {"proxy given credentials",
       {body,
        kHttp,
        kAsksForCredentials,
        {"--proxy-user", kCredentials.user + ":" + kCredentials.password}},
       {0, "bytes", 1, true}},
      {"proxy denies everyone", {body, kHttp, kDeniesEveryone, code}, {0, "403", 0, false}},
      {"closed proxy port", {body, kHttp, kClosedPort, code}, {7, "000", 0, false}},
  };
}

// The proxy a case goes through, started only when it needs one.
std::unique_ptr<Tinyproxy> start_proxy(Proxy proxy) {
  testing::TinyproxyOptions options;
  switch (proxy) {
    case Proxy::kOpen:
      break;
    case Proxy::kAsksForCredentials:
      options.basic_auth = kCredentials;
      break;
    case Proxy::kDeniesEveryone:
      options.deny_every_client = true;
      break;
    // Both give null; the test tells them apart by given.proxy and adds a --proxy argument for
    // kClosedPort.
    case Proxy::kNone:
    case Proxy::kClosedPort:
      return nullptr;
  }
  return std::make_unique<Tinyproxy>(options);
}

// curl as the installer starts it, but with no proxy, CA or .curlrc of this machine.
Command curl_command(const std::vector<std::string>& args, const std::string& cert) {
  // curl honours -q only as its first argument; -sS hides the progress meter but keeps error
  // messages, which the test prints when an exit code differs.
  Command curl{"/usr/bin/curl", {"-q", "-sS"}};
  for (const std::string& arg : args)
    curl.args.push_back(arg == "{cert}" ? cert : arg);
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
        "ALL_PROXY", "NO_PROXY", "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    curl.env.unset(name);
  }
  return curl;
}

class FixtureFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FixtureFault, MeetsCurlAsARealOneWould) {
  const Given& given = GetParam().given;
  const Seen& expected = GetParam().seen;
  // Declared before the server and so destroyed after it, as the certificate the server uses lies
  // in this folder.
  testing::TempDir scratch;
  std::optional<testing::Certificate> cert;
  if (given.scheme == Scheme::kHttps) {
    std::string error;
    cert = testing::make_self_signed_certificate(scratch.path(), &error);
    ASSERT_TRUE(cert) << error;
  }
  FaultServer server(given.routes, cert);
  ASSERT_EQ(server.error(), "");
  std::unique_ptr<Tinyproxy> proxy = start_proxy(given.proxy);
  if (proxy) {
    ASSERT_EQ(proxy->error(), "");
  }

  Command curl = curl_command(given.curl_args, cert ? cert->cert.string() : "");
  if (proxy) {
    curl.args.insert(curl.args.end(), {"--proxy", proxy->url()});
  } else if (given.proxy == Proxy::kClosedPort) {
    curl.args.insert(
        curl.args.end(),
        {"--proxy", "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port())});
  }
  curl.args.push_back(server.base_url() + "/file?from=test");
  RunOptions options;
  // Far above the two-second limits the hanging cases give curl, so reaching it means curl did not
  // stop by itself.
  options.time_limit = std::chrono::seconds(60);
  RunOutcome outcome = run(curl, options);

  ASSERT_EQ(outcome.state, RunOutcome::State::Exited) << outcome.error;
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.status.describe(), "exit status: " + std::to_string(expected.curl_exit))
      << outcome.err << (proxy ? "\ntinyproxy's log:\n" + proxy->log() : "");
  EXPECT_EQ(outcome.out, expected.curl_output);
  std::vector<testing::LoggedRequest> seen = server.requests_for("/file");
  // Must hold before the loop, which would pass without checking anything if no request had been
  // logged.
  ASSERT_EQ(seen.size(), expected.requests);
  for (const testing::LoggedRequest& request : seen) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query, "from=test");
    EXPECT_EQ(via_tinyproxy(request), expected.via_tinyproxy)
        << ::testing::PrintToString(request.headers);
  }
}

// GoogleTest allows only letters, digits and underscores in these names, and the case names hold
// spaces, so they go through name_words.
INSTANTIATE_TEST_SUITE_P(Cases, FixtureFault, ::testing::ValuesIn(fault_cases()),
                         [](const auto& tested) { return testing::name_words(tested.param.name); });

}  // namespace
}  // namespace corvane
