// The real install on broken networks: each way a network fails, with Debian's curl, python3.11,
// pipx and git against a faulty loopback server or tinyproxy, ends in bounded time with advice
// of its own, leaves nothing in the temporary folder and writes nothing outside it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_server.h"
#include "real_install.h"
#include "tar_fixture.h"
#include "test_support.h"
#include "tinyproxy.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;

// This is the path of cli_repo, /corvane/corvane-cli, with /archive/refs/heads/main.tar.gz after
// it. NetworkFault spells out both parts again, so a change here has to be made there too, or the
// server is asked for a path other than the one the rows give a fault to.
constexpr const char* kArchivePath = "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";
const std::string kFromAFile =
    "download the CLI's source archive or wheel on another machine and choose “Install from a "
    "file…”.";

// Only kHttp and kHttps start a server. kClosedPort points the install at a loopback port where
// nothing listens, and kDefault leaves cli_repo unset, so the install uses its own address.
enum class Server { kHttp, kHttps, kNone, kClosedPort, kDefault };
enum class Proxy { kNone, kAsksForCredentials, kDeniesEveryone, kClosedPort };

// Rows name the fields they set, and C++ requires those names in the order declared here. What a
// row leaves out keeps its default: a plain HTTP server, no proxy, curl present, 30 seconds and
// one archive request.
struct FaultRow {
  const char* name;
  Server server = Server::kHttp;
  // Behaviours by path; a path not named answers as "*" does (404 when that is not named).
  json routes = json::object();
  Proxy proxy = Proxy::kNone;
  bool curl = true;
  bool terminal = false;
  json settings = json::object();  // on top of the short limits
  // {host} is the server's, {url} the archive's address, {proxy} the proxy's.
  std::string text;
  std::string hint;  // the hint's start
  seconds bound{30};
  // Counts requests for kArchivePath that reached the server. 0 shows that the failure came
  // earlier, at the handshake or the proxy; 2 shows that the download was tried a second time.
  // Rows that start no server are not counted, whatever stands here.
  int archive_requests = 1;  // -1: not counted
};

void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

// Naming "*" as well gives every other path the same answer, so a fallback that asks for a
// different address meets the same fault and not a 404.
json same_everywhere(json behaviour) {
  return {{kArchivePath, behaviour}, {"*", behaviour}};
}

// PythonDownloadFedByteByByte would take 200 bytes at 1.5 s each, 300 s in all, if left alone.
// That is ten times its 30 s bound, so the row passes only when the download gives up by itself.
std::vector<FaultRow> fault_rows() {
  const json unauthorized = {{"status", 401},
                             {"headers", {{"WWW-Authenticate", "Basic realm=\"corvane\""}}},
                             {"body", "who are you?\n"}};
  return {
      // No limit is shortened here: what a user gets offline.
      {.name = "NoNetworkAtAll",
       .server = Server::kDefault,
       .text = "The name github.com could not be resolved: this machine seems to have no network, "
               "or no name server.",
       .hint = "Check the network connection and the proxy settings, then try again. Without a "
               "network, " +
               kFromAFile,
       .bound = seconds(10),
       .archive_requests = -1},
      {.name = "ConnectionRefused",
       .server = Server::kClosedPort,
       .text = "Could not connect to 127.0.0.1: the connection was refused, or no network route "
               "leads there.",
       .hint = "Check the network connection, a firewall and the proxy settings",
       .bound = seconds(10),
       .archive_requests = -1},
      {.name = "NotFound",
       .routes = json::object(),
       .text = "127.0.0.1 answered HTTP 404 Not Found for {url}.",
       .hint = "Nothing is published at {url}: check the address"},
      {.name = "Forbidden",
       .routes = same_everywhere({{"status", 403}, {"body", "no\n"}}),
       .text = "127.0.0.1 answered HTTP 403 Forbidden for {url}.",
       .hint = "127.0.0.1 does not allow this download from here"},
      // curl asks twice (its own retry), Python never.
      {.name = "ServerError",
       .routes = same_everywhere({{"status", 500}, {"body", "oops\n"}}),
       .text = "127.0.0.1 answered HTTP 500 Internal Server Error for {url}.",
       .hint = "The trouble is on 127.0.0.1's side: try again in a few minutes.",
       .archive_requests = 2},
      {.name = "RateLimitedForAnHour",
       .routes = same_everywhere(
           {{"status", 429}, {"headers", {{"Retry-After", "3600"}}}, {"body", "slow down\n"}}),
       .text = "127.0.0.1 answered HTTP 429 Too Many Requests for {url}.",
       .hint = "127.0.0.1 is limiting how often it may be asked: wait a few minutes"},
      {.name = "TruncatedBody",
       .routes = {{kArchivePath, {{"body", "the first part"}, {"truncate", 5000}}}},
       .text = "The download from 127.0.0.1 was cut short: the connection closed before all of "
               "it arrived.",
       .hint = "Try again; if it keeps happening"},
      {.name = "AcceptsAndNeverAnswers",
       .routes = {{kArchivePath, {{"silent", true}}}},
       .text = "127.0.0.1 did not answer in time.",
       .hint = "The network or 127.0.0.1 is slow or blocked",
       .archive_requests = 2},
      // The stalled answer announces a gigabyte; the size cap must not be what ends it.
      {.name = "HeadersThenAStall",
       .routes = {{kArchivePath, {{"stall_after_headers", true}}}},
       .settings = {{"download_max_bytes", 2'000'000'000}},
       .text = "127.0.0.1 did not answer in time.",
       .hint = "The network or 127.0.0.1 is slow or blocked",
       .archive_requests = 2},
      // A byte every 1.5 s is slower than a byte a second: the Python download's own limit.
      {.name = "PythonDownloadFedByteByByte",
       .routes = {{kArchivePath, {{"body", std::string(200, 'x')}, {"drip_ms", 1500}}}},
       .curl = false,
       .text = "127.0.0.1 did not answer in time.",
       .hint = "The network or 127.0.0.1 is slow or blocked"},
      {.name = "SelfSignedCertificate",
       .server = Server::kHttps,
       .routes = {{kArchivePath, {{"body", "x"}}}},
       .text = "The secure connection to 127.0.0.1 failed: its certificate is not trusted on this "
               "machine.",
       .hint = "If your organisation inspects secure connections, add its certificate authority",
       .archive_requests = 0},
      {.name = "ProxyAsksForCredentials",
       .routes = {{kArchivePath, {{"body", "x"}}}},
       .proxy = Proxy::kAsksForCredentials,
       .text = "The proxy {proxy} asks for a user name and password (HTTP 407).",
       .hint = "Give the proxy your user name and password",
       .archive_requests = 0},
      {.name = "ProxyRefusesTheTunnel",
       .server = Server::kHttps,
       .routes = {{kArchivePath, {{"body", "x"}}}},
       .proxy = Proxy::kDeniesEveryone,
       .text = "The proxy {proxy} refused to connect to 127.0.0.1 (HTTP 403 Forbidden).",
       .hint = "Ask whoever runs the proxy to allow 127.0.0.1",
       .archive_requests = 0},
      {.name = "ProxyDown",
       .routes = {{kArchivePath, {{"body", "x"}}}},
       .proxy = Proxy::kClosedPort,
       .text = "Could not connect to the proxy {proxy}.",
       .hint = "Check the proxy settings",
       .archive_requests = 0},
      // git would ask for a user name at the terminal and wait for ever.
      {.name = "GitAskedForCredentialsAtATerminal",
       .routes = same_everywhere(unauthorized),
       .terminal = true,
       .text = "127.0.0.1 answered HTTP 401 Unauthorized for {url}.",
       .hint = "127.0.0.1 does not allow this download from here",
       .bound = seconds(60)},
      {.name = "CaptivePortalPage",
       .routes = same_everywhere({{"content_type", "text/html"},
                                  {"body",
                                   "<!DOCTYPE html>\n<html><head><title>Sign in</title></head>"
                                   "<body>Welcome to the airport wifi</body></html>\n"}}),
       .text = "The server answered with a web page instead of the archive — a captive portal or "
               "a proxy sign-in page?",
       .hint = "Open a web browser and sign in to the network"},
      // 50 MB of zeros with no length announced, against a 5 MB cap.
      {.name = "EndlessDownload",
       .routes = {{kArchivePath, {{"zeros", 50'000'000}}}},
       .text = "The download from 127.0.0.1 was stopped: it is larger than 5 MB, far more than "
               "the file could be.",
       .hint = "Check the address (the CLI repository setting), or " + kFromAFile},
  };
}

// Expected texts are written before any port is known, so the addresses are put in here. A text
// without a placeholder comes back unchanged, and an empty value just removes its placeholder.
std::string filled(std::string text, const std::string& url, const std::string& proxy) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{url}", url}, {"{proxy}", proxy}}) {
    // The search starts again from the beginning after each replacement, so a text naming {url}
    // twice has both filled. A value that held its own placeholder would never let the loop end;
    // the addresses passed in have no such braces.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

class NetworkFault : public ::testing::TestWithParam<FaultRow> {};

// Any server and proxy must be up before the settings and environment are written, as these hold
// ports known only then, and all of it must be in place before install() runs.
TEST_P(NetworkFault, EndsInBoundedTimeWithItsOwnAdvice) {
  const FaultRow& row = GetParam();
  testing::RealMachine machine;
  json settings = testing::short_network_limits();
  settings.update(row.settings);

  std::optional<testing::Certificate> cert;
  if (row.server == Server::kHttps) {
    std::string error;
    // Made in the machine's root, since a file in the temporary folder would be counted by
    // left_in_tmp() at the end.
    cert = testing::make_self_signed_certificate(machine.root(), &error);
    ASSERT_TRUE(cert) << error;
  }
  std::unique_ptr<testing::FaultServer> server;
  if (row.server == Server::kHttp || row.server == Server::kHttps) {
    server = std::make_unique<testing::FaultServer>(row.routes, cert);
    ASSERT_EQ(server->error(), "");
    // base_url() has no trailing slash, so the join gives one slash and the archive's path comes
    // out as kArchivePath.
    settings["cli_repo"] = server->base_url() + "/corvane/corvane-cli";
  } else if (row.server == Server::kClosedPort) {
    settings["cli_repo"] = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) +
                           "/corvane/corvane-cli";
  } else {
    // Replaces the short limits as well as the row's own settings, so the install runs with its
    // defaults, and the expected url below stays empty.
    settings = json::object();
  }
  machine.settings(settings);

  std::unique_ptr<testing::Tinyproxy> proxy;
  std::string proxy_url;
  if (row.proxy == Proxy::kAsksForCredentials || row.proxy == Proxy::kDeniesEveryone) {
    testing::TinyproxyOptions options;
    if (row.proxy == Proxy::kAsksForCredentials)
      options.basic_auth = testing::ProxyCredentials{"corvane", "s3cret"};
    options.deny_every_client = row.proxy == Proxy::kDeniesEveryone;
    proxy = std::make_unique<testing::Tinyproxy>(options);
    ASSERT_EQ(proxy->error(), "");
    proxy_url = proxy->url();
  } else if (row.proxy == Proxy::kClosedPort) {
    proxy_url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  }
  if (!proxy_url.empty()) {
    machine.set("http_proxy", proxy_url);
    machine.set("https_proxy", proxy_url);
  }
  if (!row.curl)
    machine.without_curl();

  // Where a member written outside the folder would land.
  const fs::path outside = machine.root() / "outside";
  testing::InstallRun run = machine.install(std::nullopt, row.terminal);

  // The address the install should build from cli_repo, for comparison with its messages.
  // contains() is asked first because [] would insert a null for a missing key, and reading that
  // as a string throws.
  const std::string url = settings.contains("cli_repo") ? settings["cli_repo"].get<std::string>() +
                                                              "/archive/refs/heads/main.tar.gz"
                                                        : "";
  // Stops here with the full output if the install gave no JSON object; looking up keys in an
  // array or string would throw and hide it.
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"], filled(row.text, url, proxy_url)) << run.output;
  ASSERT_TRUE(run.answer["hint"].is_string()) << run.output;
  const std::string hint = run.answer["hint"];
  EXPECT_TRUE(hint.starts_with(filled(row.hint, url, proxy_url))) << hint;
  ASSERT_FALSE(run.events.empty());
  // The failure must be the last event and marked done, so nothing may be reported after it.
  EXPECT_EQ(run.events.back()["stage"], "Failed");
  EXPECT_EQ(run.events.back()["done"], true);
  EXPECT_LT(run.took, row.bound) << run.output;
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
  if (server && row.archive_requests >= 0) {
    EXPECT_EQ(server->requests_for(kArchivePath).size(), size_t(row.archive_requests));
  }
  for (const auto& event : run.events)
    EXPECT_NE(event["stage"], "Extracting") << "nothing that failed to download is unpacked";
}

INSTANTIATE_TEST_SUITE_P(Rows, NetworkFault, ::testing::ValuesIn(fault_rows()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// curl redraws its bar with carriage returns only; the dialog still moves, a line per percent.
TEST(SlowDownload, ShowsItsProgressWhileItRuns) {
  testing::RealMachine machine;
  // At 1 ms a byte the 1500 bytes take about 1.5 s, long enough for more than one redraw of the
  // bar. They are no archive, so the test leaves the install's final answer unchecked.
  testing::FaultServer server(
      json{{kArchivePath, {{"body", std::string(1500, 'x')}, {"drip_ms", 1}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  std::vector<int> shown;
  int last_percent = 0;
  for (const auto& event : run.events) {
    const std::string line = event["line"];
    if (event["stage"] != "Downloading CLI" || !line.starts_with("Downloaded "))
      continue;
    EXPECT_TRUE(line.ends_with("%")) << line;
    // "Downloaded " is 11 characters long, and stoi stops at the first non-digit: "Downloaded 42%"
    // leaves "42%" and gives 42.
    shown.push_back(std::stoi(line.substr(11)));
    // The event's percent may stand still between two lines, unlike the one in the line, which
    // must rise each time. It stays at 47 or less even when the line says 100%.
    EXPECT_GE(event["percent"].get<int>(), last_percent) << line;
    EXPECT_LE(event["percent"].get<int>(), 47) << line;
    last_percent = event["percent"];
  }
  // Two lines are the least that can show movement; stopping here also keeps back() below valid.
  ASSERT_GE(shown.size(), 2u) << run.output;
  EXPECT_EQ(shown.back(), 100);
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_GT(shown[i], shown[i - 1]) << "each percent once";
}

// What a hostile or oversized archive does once it has been downloaded.
struct ArchiveRow {
  const char* name;
  // Writes the archive to serve. outside is the file whose appearance would prove an escape, so a
  // row that tries one must aim at exactly that path.
  std::function<void(const fs::path& archive, const fs::path& outside)> write;
  std::string text_start;
};

void PrintTo(const ArchiveRow& row, std::ostream* os) {
  *os << row.name;
}

class HostileDownload : public ::testing::TestWithParam<ArchiveRow> {};

// The download itself succeeds here, so the refusal has to come from the unpacking step, and the
// last event's line confirms it.
TEST_P(HostileDownload, IsRefusedAndNothingIsWrittenOutside) {
  const ArchiveRow& row = GetParam();
  testing::RealMachine machine;
  // Lies under the machine's root, so an escape that succeeds lands in the test's own folder and
  // can be looked for there.
  const fs::path outside = machine.root() / "outside" / "planted.txt";
  const fs::path archive = machine.root() / "served.tar.gz";
  row.write(archive, outside);
  testing::FaultServer server(json{{kArchivePath, {{"body_file", archive.string()}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  const std::string text = run.answer["stderr"];
  EXPECT_TRUE(text.starts_with(row.text_start)) << text;
  EXPECT_EQ(run.events.back()["line"], "Could not unpack the CLI archive.");
  // Checked apart from the message: an unpacker could write the file first and refuse afterwards.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
  EXPECT_LT(run.took, seconds(30));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileDownload,
    ::testing::Values(
        // GNU tar told to strip the top folder wrote this one at the absolute path.
        ArchiveRow{"AbsolutePathAfterTheTopFolder",
                   [](const fs::path& archive, const fs::path& outside) {
                     // outside begins with a slash, so the joined name holds two in a row, as in
                     // the expected text. Dropping the first part, corvane-cli-main/, leaves the
                     // absolute path of the file that must not appear.
                     testing::write_tar_gz(
                         archive, {{"corvane-cli-main/pyproject.toml", testing::Member::kFile, "x"},
                                   {"corvane-cli-main/" + outside.string(), testing::Member::kFile,
                                    "planted"}});
                   },
                   "The downloaded archive holds \"corvane-cli-main//"},
        ArchiveRow{"LinkLeadingOutThenAFileThroughIt",
                   [](const fs::path& archive, const fs::path& outside) {
                     // The third field is the link's target for kSymlink and the contents for
                     // kFile. The link points at the folder of outside and must come first: with
                     // it in place, out/planted.txt is the very path the test looks for.
                     testing::write_tar_gz(
                         archive,
                         {{"corvane-cli-main/out", testing::Member::kSymlink,
                           outside.parent_path().string()},
                          {"corvane-cli-main/out/planted.txt", testing::Member::kFile, "planted"}});
                   },
                   "The downloaded archive holds \"corvane-cli-main/out"},
        // 64 MB of zeros pack into a few dozen kilobytes; the cap is 20 MB.
        ArchiveRow{"GzipBomb",
                   [](const fs::path& archive, const fs::path&) {
                     // 64,000,000 bytes is more than three times the cap, so the refusal can come
                     // well before the end of the archive. This row plants nothing and ignores the
                     // second path.
                     testing::write_tar_gz(archive,
                                           {{"corvane-cli-main/zeros", testing::Member::kFile,
                                             std::string(64'000'000, '\0')}});
                   },
                   "The downloaded archive unpacks to more than 20 MB"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
