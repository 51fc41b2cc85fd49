// The real install behind a proxy: the desktop's proxy settings reach the tools, the user's own
// variables win over them, a proxy password is never shown or written, and a CA bundle named in
// the environment is what curl trusts.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fault_server.h"
#include "real_install.h"
#include "test_support.h"
#include "tinyproxy.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kArchivePath = "/corvane/corvane-cli/archive/refs/heads/main.tar.gz";
// The same pair is given to the proxy and to the desktop settings, and the password is then
// searched for in the output, so it must be a word that would not turn up there by chance.
const testing::ProxyCredentials kCredentials{"corvane", "s3cret"};

// A GNOME desktop whose settings send http traffic to `proxy_port`, loopback included.
void use_desktop_proxy(testing::RealMachine& machine, int proxy_port,
                       const testing::ProxyCredentials* credentials = nullptr) {
  // The empty `ignore-hosts` is essential: GNOME's default list exempts loopback addresses, and
  // the test server is on one. An empty array needs the `@as` type in front because its element
  // type cannot be inferred.
  std::string keyfile =
      "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
      "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
      std::to_string(proxy_port) + "\n";
  if (credentials) {
    // These keys land in the [system/proxy/http] group because it is the last one opened above.
    keyfile += "use-authentication=true\nauthentication-user='" + credentials->user +
               "'\nauthentication-password='" + credentials->password + "'\n";
  }
  const fs::path config = machine.root() / "config";
  // GSettings' keyfile backend reads this path below XDG_CONFIG_HOME, so the file, the backend and
  // the folder variable work only together.
  testing::write_file(config / "glib-2.0/settings/keyfile", keyfile);
  machine.set("GSETTINGS_BACKEND", "keyfile");
  machine.set("XDG_CONFIG_HOME", config.string());
  machine.set("XDG_CURRENT_DESKTOP", "GNOME");
}

class ProxiedInstall : public ::testing::Test {
 protected:
  // The real CLI source is packed, so installs through the proxy can run to the end and report a
  // version.
  void SetUp() override {
    fs::path tree = machine_.root() / "cli";
    testing::copy_cli_source(tree);
    archive_ = testing::pack_as_github_archive(tree, "corvane-cli-main");
    ASSERT_FALSE(archive_.empty());
    testing::write_file(machine_.root() / "served.tar.gz", archive_);
  }

  // Serves the CLI's archive, or `page` (a web page) in its place.
  void serve(std::optional<testing::Certificate> tls = std::nullopt, bool page = false) {
    json archive = {{"body_file", (machine_.root() / "served.tar.gz").string()}};
    if (page)
      archive = {{"content_type", "text/html"}, {"body", "<!DOCTYPE html><html></html>"}};
    server_ = std::make_unique<testing::FaultServer>(json{{kArchivePath, archive}}, tls);
    ASSERT_EQ(server_->error(), "");
    json settings = testing::short_limits_with_repo_at(server_->base_url());
    machine_.settings(settings);
  }

  void expect_installed(const testing::InstallRun& run) {
    ASSERT_TRUE(run.answer.is_object()) << run.output;
    EXPECT_EQ(run.answer["ok"], true) << run.output;
    ASSERT_FALSE(run.events.empty());
    // The whole last event is compared, so an install that ends below 100 percent or without
    // "done" fails too.
    EXPECT_EQ(
        run.events.back(),
        (json{{"stage", "Installed"}, {"percent", 100}, {"line", "cvn 0.5.0"}, {"done", true}}));
    EXPECT_EQ(machine_.left_in_tmp(), std::vector<std::string>{});
  }

  // Declared first and so destroyed last: `server_` hands out a file from this machine's folder.
  testing::RealMachine machine_;
  std::string archive_;
  std::unique_ptr<testing::FaultServer> server_;
};

TEST_F(ProxiedInstall, TheDesktopsProxyCarriesTheDownload) {
  testing::Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  use_desktop_proxy(machine_, proxy.port());
  serve();

  testing::InstallRun run = machine_.install();
  expect_installed(run);
  auto requests = server_->requests_for(kArchivePath);
  // Fatal, because `requests[0]` is read next. Exactly one request also rules out a second, direct
  // attempt beside the proxied one.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(via_tinyproxy(requests[0])) << proxy.log();
  // The variables the children were given are in the transcript.
  EXPECT_NE(run.transcript.find("http_proxy=\"" + proxy.url() + "\""), std::string::npos)
      << run.transcript;
}

TEST_F(ProxiedInstall, AProxyPasswordIsNeverShownOrWritten) {
  testing::Tinyproxy proxy({.basic_auth = kCredentials});
  ASSERT_EQ(proxy.error(), "");
  use_desktop_proxy(machine_, proxy.port(), &kCredentials);
  serve();

  testing::InstallRun run = machine_.install();
  expect_installed(run);
  // `at(0)` throws when no request arrived, so an empty log fails the test instead of reading past
  // the end.
  EXPECT_TRUE(via_tinyproxy(server_->requests_for(kArchivePath).at(0))) << proxy.log();
  EXPECT_EQ(run.output.find(kCredentials.password), std::string::npos) << run.output;
  EXPECT_EQ(run.transcript.find(kCredentials.password), std::string::npos) << run.transcript;
  // The masked form has to be there as well. The two searches above would also pass if the proxy
  // were left out of the transcript altogether.
  EXPECT_NE(run.transcript.find("http://***@127.0.0.1:" + std::to_string(proxy.port())),
            std::string::npos)
      << run.transcript;
}

// The download stops at the web page, which is enough to see which way it went.
TEST_F(ProxiedInstall, TheUsersOwnProxyVariablesWinOverTheDesktops) {
  testing::Tinyproxy proxy;
  ASSERT_EQ(proxy.error(), "");
  // The desktop points to a port where nothing listens. Had its setting won, the install would
  // have failed to connect instead of reaching the web page.
  use_desktop_proxy(machine_, testing::closed_loopback_port());
  machine_.set("http_proxy", proxy.url());
  serve(std::nullopt, true);

  testing::InstallRun run = machine_.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  EXPECT_EQ(run.answer["stderr"],
            "The server answered with a web page instead of the archive — a captive portal or a "
            "proxy sign-in page?");
  auto requests = server_->requests_for(kArchivePath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(via_tinyproxy(requests[0]));
}

TEST_F(ProxiedInstall, ACaBundleInTheEnvironmentIsWhatCurlTrusts) {
  std::string error;
  auto cert = testing::make_self_signed_certificate(machine_.root(), &error);
  ASSERT_TRUE(cert) << error;
  // A self-signed certificate is its own authority, so naming it as the bundle is enough. curl
  // reads the first variable, and OpenSSL's default lookup, which Python uses, reads the second.
  machine_.set("CURL_CA_BUNDLE", cert->cert.string());
  machine_.set("SSL_CERT_FILE", cert->cert.string());
  serve(cert, true);

  testing::InstallRun run = machine_.install();
  ASSERT_TRUE(run.answer.is_object()) << run.output;
  // Trusted: the page came down, and only then was it refused.
  EXPECT_EQ(run.answer["stderr"],
            "The server answered with a web page instead of the archive — a captive portal or a "
            "proxy sign-in page?");
  // The request is proof that the TLS handshake succeeded; in the self-signed row of the fault
  // tests the count is 0.
  EXPECT_EQ(server_->requests_for(kArchivePath).size(), 1u);
}

}  // namespace
}  // namespace corvane
