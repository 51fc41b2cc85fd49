// The archive's download and unpack held to the wizard's own rules, with Debian's curl and
// python3.11 against loopback servers: no redirect leads off https (or to ftp:) and a loop of
// redirects is named as one; the Python download is stopped by a server that drips its headers
// and tries the next address of a host whose first one is dead; an archive with no top folder is
// installed as it is, and one with far too many members, or links only, is refused at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_server.h"
#include "real_install.h"
#include "support/process.h"
#include "tar_fixture.h"
#include "test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kArchivePath = "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";

void expect_failed_without_unpacking(const testing::RealMachine& machine,
                                     const testing::InstallRun& run, const std::string& text) {
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"], text) << run.output;
  EXPECT_TRUE(run.answer["hint"].is_string()) << run.output;
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back()["stage"], "Failed");
  for (const auto& event : run.events)
    EXPECT_NE(event["stage"], "Extracting") << "nothing that failed to download is unpacked";
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
}

enum class Where { kPlainHttp, kFtp, kLocalFile, kItself };

struct RedirectRow {
  const char* name;
  bool https;  // the archive's address
  Where to;
  bool curl = true;
  std::string text;  // {first} is the archive server's origin, {to} where it redirected
};

void PrintTo(const RedirectRow& row, std::ostream* os) {
  *os << row.name;
}

const std::string kRefused =
    "127.0.0.1 redirected the download to {to}, which is not a secure address; nothing was "
    "downloaded from it.";
const std::string kLoop = "127.0.0.1 redirected the download round in a circle.";

class Redirect : public ::testing::TestWithParam<RedirectRow> {};

TEST_P(Redirect, NeverLeadsTheDownloadOffItsRules) {
  const RedirectRow& row = GetParam();
  testing::RealMachine machine;
  // A genuine-looking archive on plain http, which a refused redirect must never reach.
  testing::write_source_archive(machine.root() / "served.tar.gz");
  testing::FaultServer plain(
      json{{kArchivePath, {{"body_file", (machine.root() / "served.tar.gz").string()}}}});
  ASSERT_EQ(plain.error(), "");

  std::optional<testing::Certificate> cert;
  if (row.https) {
    std::string error;
    cert = testing::make_self_signed_certificate(machine.root(), &error);
    ASSERT_TRUE(cert) << error;
    machine.set("SSL_CERT_FILE", cert->cert.string());
    machine.set("CURL_CA_BUNDLE", cert->cert.string());
  }
  std::string to;
  switch (row.to) {
    case Where::kPlainHttp:
      to = plain.base_url() + kArchivePath;
      break;
    case Where::kFtp:
      to = "ftp://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/main.tar.gz";
      break;
    case Where::kLocalFile:
      to = "file://" + (machine.root() / "served.tar.gz").string();
      break;
    case Where::kItself:
      to = kArchivePath;
      break;
  }
  testing::FaultServer first(
      json{{kArchivePath, {{"status", 302}, {"headers", {{"Location", to}}}, {"body", ""}}}}, cert);
  ASSERT_EQ(first.error(), "");
  json settings = testing::short_limits_with_repo_at(first.base_url());
  machine.settings(settings);
  if (!row.curl)
    machine.without_curl();

  testing::InstallRun run = machine.install();
  std::string text = row.text;
  if (auto at = text.find("{to}"); at != std::string::npos)
    text.replace(at, 4, to);
  expect_failed_without_unpacking(machine, run, text);
  EXPECT_EQ(plain.requests().size(), 0u) << "the refused address was asked";
  EXPECT_LT(run.took, seconds(20)) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Redirect,
    ::testing::Values(
        RedirectRow{"HttpsToHttpWithCurl", true, Where::kPlainHttp, true, kRefused},
        RedirectRow{"HttpsToHttpWithPython", true, Where::kPlainHttp, false, kRefused},
        RedirectRow{"HttpToFtpWithCurl", false, Where::kFtp, true, kRefused},
        RedirectRow{"HttpToFtpWithPython", false, Where::kFtp, false, kRefused},
        RedirectRow{"HttpToFileWithCurl", false, Where::kLocalFile, true, kRefused},
        RedirectRow{"HttpToFileWithPython", false, Where::kLocalFile, false, kRefused},
        RedirectRow{"LoopWithCurl", false, Where::kItself, true, kLoop},
        RedirectRow{"LoopWithPython", false, Where::kItself, false, kLoop}),
    [](const auto& tested) { return std::string(tested.param.name); });

// 50 bytes a second is no stall, but 300 bytes take longer than the whole-download deadline of
// 3 s: the answer says how much had arrived, with curl and with Python alike.
class Deadline : public ::testing::TestWithParam<bool> {};

TEST_P(Deadline, SaysTheShareThatArrived) {
  const bool curl = GetParam();
  testing::RealMachine machine;
  testing::FaultServer server(
      json{{kArchivePath, {{"body", std::string(300, 'x')}, {"drip_ms", 20}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  settings["download_deadline_seconds"] = 3;
  machine.settings(settings);
  if (!curl)
    machine.without_curl();

  testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  const std::string text = run.answer["stderr"];
  EXPECT_TRUE(text.starts_with("The download from 127.0.0.1 was stopped: only ")) << run.output;
  EXPECT_TRUE(text.ends_with(" % arrived in 3 s: the connection is too slow.")) << run.output;
  const int percent = std::stoi(text.substr(text.find("only ") + 5));
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_LT(run.took, seconds(15)) << run.output;
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Downloaders, Deadline, ::testing::Bool(),
                         [](const auto& tested) { return tested.param ? "Curl" : "Python"; });

// A header line every second is more than a byte a second, yet no answer: without curl, the
// stall limit (2 s here) still ends it, as curl's does, instead of the whole-download deadline.
TEST(PythonDownload, AServerThatDripsItsHeadersIsStoppedByTheStallLimit) {
  testing::RealMachine machine;
  testing::FaultServer server(json{{kArchivePath, {{"drip_headers_ms", 1000}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  settings["download_deadline_seconds"] = 60;
  machine.settings(settings);
  machine.without_curl();

  testing::InstallRun run = machine.install();
  expect_failed_without_unpacking(machine, run, "127.0.0.1 did not answer in time.");
  EXPECT_LT(run.took, seconds(12)) << run.output;
}

// Holds [::1]:port with its one queue place taken and never accepts, so that every further
// connection to it waits unanswered, as to an address whose packets are dropped.
class DeadIpv6Port {
 public:
  explicit DeadIpv6Port(int port) {
    listener_ = UniqueFd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    filler_ = UniqueFd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int only = 1;
    setsockopt(listener_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    const auto* any = reinterpret_cast<const sockaddr*>(&address);
    ok_ = bind(listener_.get(), any, sizeof address) == 0 && listen(listener_.get(), 0) == 0 &&
          connect(filler_.get(), any, sizeof address) == 0;
  }
  bool ok() const { return ok_; }

 private:
  UniqueFd listener_;
  UniqueFd filler_;
  bool ok_ = false;
};

// Names `host` as ::1 first, then 127.0.0.1, for this process and its children alone: a mount
// namespace of their own with a hosts file bound over /etc/hosts.
std::string name_both_loopbacks(const fs::path& dir, const std::string& host) {
  const fs::path hosts = dir / "hosts";
  testing::write_file(hosts, "127.0.0.1 localhost\n::1 " + host + "\n127.0.0.1 " + host + "\n");
  if (unshare(CLONE_NEWNS) != 0)
    return "unshare(CLONE_NEWNS): " + os_error_text(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "making / private: " + os_error_text(errno);
  if (mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    return "binding the hosts file: " + os_error_text(errno);
  return "";
}

// A host whose IPv6 address is dead costs the Python download seconds, not its whole connect
// limit (20 s, as users have it), before the IPv4 address serves the archive.
TEST(PythonDownload, ADeadIpv6AddressCostsSecondsBeforeIpv4IsTried) {
  testing::RealMachine machine;
  const std::string host = "dual.corvane.test";
  const std::string problem = name_both_loopbacks(machine.root(), host);
  if (!problem.empty())
    GTEST_SKIP() << problem;
  testing::FaultServer server(json{{kArchivePath, {{"body", "not an archive"}}}});
  ASSERT_EQ(server.error(), "");
  DeadIpv6Port dead(server.port());
  ASSERT_TRUE(dead.ok()) << os_error_text(errno);
  json settings = testing::short_network_limits();
  settings["cli_repo"] =
      "http://" + host + ":" + std::to_string(server.port()) + "/corvane/corvane-cli";
  settings["download_connect_seconds"] = 20;
  settings["download_stall_seconds"] = 30;
  settings["download_deadline_seconds"] = 60;
  machine.settings(settings);
  machine.without_curl();

  testing::InstallRun run = machine.install();
  // The archive arrived (and is no archive): the download itself succeeded.
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(server.requests_for(kArchivePath).size(), 1u) << run.output;
  EXPECT_TRUE(run.answer["stderr"].get<std::string>().starts_with("The downloaded archive is not"))
      << run.output;
  EXPECT_LT(run.took, seconds(10)) << run.output;
}

// The CLI's source packed with its files at the top, as some hosts and hand-made archives have
// it: nothing is stripped, and the CLI installs from it offline with the system's setuptools.
TEST(DownloadedArchive, WithoutATopFolderIsInstalledAsItIs) {
  testing::RealMachine machine;
  const fs::path tree = machine.root() / "cli";
  testing::copy_cli_source(tree);
  // Enough small files beside it that the unpacking shows its progress.
  for (int i = 0; i < 6000; ++i)
    testing::write_file(tree / "docs" / ("page-" + std::to_string(i) + ".md"), "x\n");
  std::vector<std::string> args = {"-czf", (machine.root() / "served.tar.gz").string(), "-C",
                                   tree.string()};
  for (const auto& entry : fs::directory_iterator(tree))
    args.push_back(entry.path().filename().string());
  RunOutcome packed = run(Command{"/usr/bin/tar", args});
  ASSERT_TRUE(packed.status.success()) << packed.err;
  testing::FaultServer server(
      json{{kArchivePath, {{"body_file", (machine.root() / "served.tar.gz").string()}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  settings["download_deadline_seconds"] = 60;
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], true) << run.output;
  EXPECT_EQ(run.events.back()["line"], "cvn 0.5.0") << run.output;
  std::vector<int> unpacked;
  for (const auto& event : run.events) {
    const std::string line = event["line"];
    if (event["stage"] == "Extracting" && line.starts_with("Unpacked ")) {
      EXPECT_TRUE(line.ends_with(" %")) << line;
      EXPECT_GE(event["percent"].get<int>(), 48);
      EXPECT_LE(event["percent"].get<int>(), 54);
      unpacked.push_back(std::stoi(line.substr(9)));
    }
  }
  ASSERT_GE(unpacked.size(), 2u) << run.output;
  EXPECT_TRUE(std::is_sorted(unpacked.begin(), unpacked.end()));
  EXPECT_EQ(unpacked.back(), 100);
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
}

// 200,000 empty files pack into well under a megabyte; the member limit refuses them before one
// is written, so the answer comes in seconds.
TEST(DownloadedArchive, OfFarTooManyFilesIsRefusedAtOnce) {
  testing::RealMachine machine;
  const fs::path archive = machine.root() / "served.tar.gz";
  RunOutcome packed = run(
      Command{"/usr/bin/python3",
              {"-c",
               "import io, sys, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
               "    for i in range(200000):\n"
               "        t.addfile(tarfile.TarInfo('corvane-cli-main/f/%d' % i), io.BytesIO())\n",
               archive.string()}});
  ASSERT_TRUE(packed.status.success()) << packed.err;
  testing::FaultServer server(json{{kArchivePath, {{"body_file", archive.string()}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"],
            "The downloaded archive holds more than 100,000 files, far more than the CLI's "
            "source. Nothing from it was kept.")
      << run.output;
  EXPECT_EQ(run.events.back()["line"], "Could not unpack the CLI archive.");
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
  EXPECT_LT(run.took, seconds(20)) << run.output;
}

// Every member a link, to a file or to another member: the unpack refuses it before anything is
// written, and the install ends with that refusal, not with pip's words about missing files.
TEST(DownloadedArchive, OfOnlyLinksIsRefusedAndNothingIsUnpacked) {
  testing::RealMachine machine;
  const fs::path archive = machine.root() / "served.tar.gz";
  testing::write_tar_gz(
      archive, {{"corvane-cli-main/", testing::Member::kDir, ""},
                {"corvane-cli-main/pyproject.toml", testing::Member::kSymlink, "/etc/passwd"},
                {"corvane-cli-main/setup.py", testing::Member::kSymlink, "pyproject.toml"},
                {"corvane-cli-main/README.md", testing::Member::kHardlink,
                 "corvane-cli-main/pyproject.toml"}});
  testing::FaultServer server(json{{kArchivePath, {{"body_file", archive.string()}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["ok"], false);
  EXPECT_EQ(run.answer["stderr"],
            "The downloaded archive holds only links, not one file: it is no source of the CLI. "
            "Nothing from it was kept.")
      << run.output;
  EXPECT_EQ(run.answer["hint"],
            "The archive is not a genuine source of the CLI. Download it again, or install from a "
            "source archive, wheel or folder you trust.");
  EXPECT_EQ(server.requests_for(kArchivePath).size(), 1u);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back()["line"], "Could not unpack the CLI archive.");
  for (const auto& event : run.events)
    EXPECT_NE(event["stage"], "Installing") << event.dump();
  EXPECT_EQ(run.output.find("The CLI needs pip, which is not among the local files"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("not among the local files"), std::string::npos) << run.output;
  EXPECT_EQ(machine.left_in_tmp(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(machine.home() / ".local/bin/cvn"));
}

// A desktop whose proxy settings name a PAC script that nothing here can run (GNOME's helper is
// reached over a session bus, and there is none): the download goes direct, and the install's
// log says why in one line.
TEST(DesktopProxy, APacScriptThatCannotRunIsNotedInTheLog) {
  testing::RealMachine machine;
  const fs::path config = machine.root() / "config";
  testing::write_file(config / "glib-2.0/settings/keyfile",
                      "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:9/p.pac'\n");
  fs::create_directories(machine.root() / "run");
  machine.set("GSETTINGS_BACKEND", "keyfile");
  machine.set("XDG_CONFIG_HOME", config.string());
  machine.set("XDG_CURRENT_DESKTOP", "GNOME");
  machine.set("XDG_RUNTIME_DIR", (machine.root() / "run").string());
  machine.set("DBUS_SESSION_BUS_ADDRESS", "");
  testing::FaultServer server(json{{kArchivePath, {{"status", 404}, {"body", "no"}}}});
  ASSERT_EQ(server.error(), "");
  json settings = testing::short_limits_with_repo_at(server.base_url());
  machine.settings(settings);

  testing::InstallRun run = machine.install();
  const std::string note =
      "The desktop's proxy settings name the PAC script http://127.0.0.1:9/p.pac, which could "
      "not be run here (there is no session bus for GNOME's PAC helper): the download goes "
      "without a proxy.";
  ASSERT_FALSE(run.events.empty()) << run.output;
  EXPECT_EQ(run.events.front()["line"], note) << run.output;
  EXPECT_NE(run.transcript.find(note), std::string::npos) << run.transcript;
  EXPECT_EQ(server.requests_for(kArchivePath).size(), 1u) << "the download went direct";
}

}  // namespace
}  // namespace corvane
