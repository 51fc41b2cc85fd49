#include "environment/desktop_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "test_support.h"

namespace corvane {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// Answers as told and remembers which URLs it was asked about.
class FakeResolver : public ProxyResolver {
 public:
  FakeResolver(std::vector<std::string> proxies, std::vector<std::string> ignored)
      : proxies_(std::move(proxies)), ignored_(std::move(ignored)) {}

  std::vector<std::string> proxies_for(const std::string& url) override {
    asked.push_back(url);
    return proxies_;
  }
  std::vector<std::string> ignored_hosts() override { return ignored_; }
  std::string pac_url() override { return pac; }
  std::string pac_obstacle() override { return obstacle; }

  std::vector<std::string> asked;
  std::string pac;
  std::string obstacle;

 private:
  std::vector<std::string> proxies_;
  std::vector<std::string> ignored_;
};

const std::string kUrl = "https://github.com/corvane/corvane-cli/archive/main.tar.gz";
const std::string kProxy = "http://127.0.0.1:3129";
const Variables kBoth = {{"https_proxy", kProxy}, {"http_proxy", kProxy}};

struct ResolverCase {
  const char* label;
  Variables env;
  std::vector<std::string> proxies;
  std::vector<std::string> ignored;
  bool asks;
  Variables expected;
};

void PrintTo(const ResolverCase& c, std::ostream* os) {
  *os << c.label;
}

const ResolverCase kResolverCases[] = {
    {"the desktop's proxy for both schemes", {}, {kProxy}, {}, true, kBoth},
    {"the user's lower-case variable wins",
     {{"https_proxy", "http://mine:1"}},
     {kProxy},
     {},
     false,
     {}},
    {"the user's upper-case variable wins",
     {{"HTTP_PROXY", "http://mine:1"}},
     {kProxy},
     {},
     false,
     {}},
    {"all_proxy counts", {{"all_proxy", "socks5://mine:1"}}, {kProxy}, {}, false, {}},
    {"ALL_PROXY counts", {{"ALL_PROXY", "socks5://mine:1"}}, {kProxy}, {}, false, {}},
    {"FTP_PROXY counts", {{"FTP_PROXY", "http://mine:1"}}, {kProxy}, {}, false, {}},
    {"an empty variable names no proxy",
     {{"https_proxy", ""}, {"HTTPS_PROXY", ""}},
     {kProxy},
     {},
     true,
     kBoth},
    {"no_proxy alone names no proxy and is kept",
     {{"no_proxy", "internal"}},
     {kProxy},
     {"localhost"},
     true,
     kBoth},
    {"the user's NO_PROXY is kept",
     {{"NO_PROXY", "internal"}},
     {kProxy},
     {"localhost"},
     true,
     kBoth},
    {"direct first means none", {}, {"direct://", kProxy}, {"localhost"}, true, {}},
    {"no answer means none", {}, {}, {"localhost"}, true, {}},
    {"credentials reach the children as given",
     {},
     {"http://alice:s3%3Acr%40t@proxy:3128"},
     {},
     true,
     {{"https_proxy", "http://alice:s3%3Acr%40t@proxy:3128"},
      {"http_proxy", "http://alice:s3%3Acr%40t@proxy:3128"}}},
    {"a SOCKS proxy as given",
     {},
     {"socks5://127.0.0.1:1080", "socks4a://127.0.0.1:1080"},
     {},
     true,
     {{"https_proxy", "socks5://127.0.0.1:1080"}, {"http_proxy", "socks5://127.0.0.1:1080"}}},
    {"an answer no tool can use is passed over",
     {},
     {"use-proxy:", "pac+http://x/p", kProxy},
     {},
     true,
     kBoth},
    {"only unusable answers mean none", {}, {"use-proxy:"}, {}, true, {}},
    {"the ignored hosts become no_proxy, globs as domains",
     {},
     {kProxy},
     {"localhost", "127.0.0.0/8", "::1", "*.corp.example", "*", " "},
     true,
     {{"https_proxy", kProxy},
      {"http_proxy", kProxy},
      {"no_proxy", "localhost,127.0.0.0/8,::1,.corp.example,*"}}},
    {"an empty no_proxy of the user's is none",
     {{"no_proxy", ""}},
     {kProxy},
     {"localhost"},
     true,
     {{"https_proxy", kProxy}, {"http_proxy", kProxy}, {"no_proxy", "localhost"}}},
};
class DesktopProxyVariables : public ::testing::TestWithParam<ResolverCase> {};

TEST_P(DesktopProxyVariables, FollowTheResolverUnlessTheUserNamesAProxy) {
  const ResolverCase& c = GetParam();
  EnvBlock env;
  for (const auto& [name, value] : c.env)
    env.set(name, value);
  FakeResolver resolver(c.proxies, c.ignored);
  EXPECT_EQ(desktop_proxy_variables(env, kUrl, resolver), c.expected);
  EXPECT_EQ(resolver.asked, c.asks ? std::vector<std::string>{kUrl} : std::vector<std::string>{});
  EXPECT_EQ(environment_names_proxy(env), !c.asks);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopProxyVariables, ::testing::ValuesIn(kResolverCases),
                         [](const auto& tested) {
                           return testing::name_words(tested.param.label);
                         });

struct PacCase {
  const char* label;
  std::string pac;
  std::string obstacle;
  std::vector<std::string> proxies;
  std::string note;
};

void PrintTo(const PacCase& c, std::ostream* os) {
  *os << c.label;
}

const std::string kPac = "http://wpad.corp.example/proxy.pac";
const std::string kNotRun =
    "The desktop's proxy settings name the PAC script " + kPac + ", which could not be run here";

const PacCase kPacCases[] = {
    {"no PAC script, nothing to say", "", "", {}, ""},
    {"a script that ran and chose a proxy", kPac, "", {kProxy}, ""},
    {"a script that ran and said DIRECT", kPac, "", {"direct://"}, ""},
    {"no runner",
     kPac,
     "no PAC runner is installed",
     {"direct://"},
     kNotRun + " (no PAC runner is installed): the download goes without a proxy."},
    {"an answer that is no address",
     kPac,
     "",
     {"use-proxy:"},
     kNotRun + ": the download goes without a proxy."},
    {"no answer in time", kPac, "", {}, kNotRun + ": the download goes without a proxy."},
    {"credentials in the script's address stay hidden",
     "http://me:pw@wpad/p.pac",
     "",
     {},
     "The desktop's proxy settings name the PAC script http://***@wpad/p.pac, which could not be "
     "run here: the download goes without a proxy."},
};

class UnevaluatedPac : public ::testing::TestWithParam<PacCase> {};

TEST_P(UnevaluatedPac, IsNotedInOneLine) {
  const PacCase& c = GetParam();
  FakeResolver resolver(c.proxies, {});
  resolver.pac = c.pac;
  resolver.obstacle = c.obstacle;
  const DesktopProxy proxy = desktop_proxy(EnvBlock(), kUrl, resolver);
  EXPECT_EQ(proxy.note, c.note);
  EXPECT_EQ(proxy.note.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnevaluatedPac, ::testing::ValuesIn(kPacCases),
                         [](const auto& tested) {
                           return testing::name_words(tested.param.label);
                         });

#if defined(CORVANE_DESKTOP_PROXY_PROBE)

// The GNOME settings as GSettings' keyfile backend reads them from XDG_CONFIG_HOME.
constexpr const char* kManual = R"([system/proxy]
mode='manual'
ignore-hosts=['localhost', '*.corp.example']

[system/proxy/http]
host='127.0.0.1'
port=3128

[system/proxy/https]
host='127.0.0.1'
port=3129
)";

constexpr const char* kManualWithPassword = R"([system/proxy]
mode='manual'

[system/proxy/http]
host='127.0.0.1'
port=3128
use-authentication=true
authentication-user='alice'
authentication-password='s3:cr@t'
)";

constexpr const char* kAuto = R"([system/proxy]
mode='auto'
autoconfig-url='http://127.0.0.1:9/proxy.pac'
)";

constexpr const char* kNone = R"([system/proxy]
mode='none'
ignore-hosts=['localhost', '*.corp.example']

[system/proxy/https]
host='127.0.0.1'
port=3129
)";

// What the probe prints for `url` on a GNOME desktop with `keyfile` as its settings.
RunOutcome probe(const char* keyfile, const std::vector<std::string>& args) {
  testing::TempDir config;
  testing::write_file(config.path() / "glib-2.0/settings/keyfile", keyfile);
  Command command{CORVANE_DESKTOP_PROXY_PROBE, args, EnvBlock::for_children()};
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
        "ftp_proxy", "FTP_PROXY", "no_proxy", "NO_PROXY", "GIO_USE_PROXY_RESOLVER",
        "GIO_MODULE_DIR", "GSETTINGS_SCHEMA_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
    command.env.unset(name);
  command.env.set("GSETTINGS_BACKEND", "keyfile");
  command.env.set("XDG_CONFIG_HOME", config.path().string());
  command.env.set("XDG_CURRENT_DESKTOP", "GNOME");
  RunOptions options;
  // Only so a lookup that is never given up cannot hang the suite.
  options.time_limit = std::chrono::seconds(30);
  return run(command, options);
}

const std::string kGnome = "module GProxyResolverGnome\n";
const std::string kIgnores = "ignore localhost\nignore *.corp.example\n";
// The schema's own list, when the settings name none.
const std::string kSchemaIgnores = "ignore localhost\nignore 127.0.0.0/8\nignore ::1\n";

struct GnomeCase {
  const char* label;
  const char* keyfile;
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const GnomeCase& c, std::ostream* os) {
  *os << c.label;
}

const GnomeCase kGnomeCases[] = {
    {"the https proxy for an https URL",
     kManual,
     {"https://github.com/x"},
     kGnome + "proxy http://127.0.0.1:3129\n" + kIgnores +
         "set https_proxy=http://127.0.0.1:3129\nset http_proxy=http://127.0.0.1:3129\n"
         "set no_proxy=localhost,.corp.example\n"},
    {"the http proxy for an http URL",
     kManual,
     {"http://example.com/x"},
     kGnome + "proxy http://127.0.0.1:3128\n" + kIgnores +
         "set https_proxy=http://127.0.0.1:3128\nset http_proxy=http://127.0.0.1:3128\n"
         "set no_proxy=localhost,.corp.example\n"},
    {"an ignored host goes direct",
     kManual,
     {"https://build.corp.example/x"},
     kGnome + "proxy direct://\n" + kIgnores},
    // GIO hands out the password, percent-encoded: only hide_credentials keeps it from view.
    {"the password is in GIO's answer",
     kManualWithPassword,
     {"http://example.com/x"},
     kGnome + "proxy http://alice:s3%3Acr%40t@127.0.0.1:3128\n" + kSchemaIgnores +
         "set https_proxy=http://alice:s3%3Acr%40t@127.0.0.1:3128\n"
         "set http_proxy=http://alice:s3%3Acr%40t@127.0.0.1:3128\n"
         "set no_proxy=localhost,127.0.0.0/8,::1\n"},
    {"mode none is direct and ignores nothing",
     kNone,
     {"https://github.com/x"},
     kGnome + "proxy direct://\n"},
    // GNOME's module asks its PAC helper over the session bus, which the probe does not have.
    {"a PAC script without a session bus is noted",
     kAuto,
     {"https://github.com/x"},
     kGnome + "proxy use-proxy:\n" + kSchemaIgnores +
         "note The desktop's proxy settings name the PAC script http://127.0.0.1:9/proxy.pac, "
         "which could not be run here (there is no session bus for GNOME's PAC helper): the "
         "download goes without a proxy.\n"},
    {"a lookup that never ends is given up",
     kManual,
     {"--silent-resolver", "--limit-ms", "200", "https://github.com/x"},
     // Asked twice: once on its own, once for the variables.
     "module CorvaneSilentResolver\ncancelled\n" + kIgnores + "cancelled\n"},
};
class GnomeProxySettings : public ::testing::TestWithParam<GnomeCase> {};

TEST_P(GnomeProxySettings, ReachTheChildrenThroughGio) {
  const GnomeCase& c = GetParam();
  const RunOutcome run = probe(c.keyfile, c.args);
  ASSERT_EQ(run.state, RunOutcome::State::Exited) << run.error;
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.status.success()) << run.status.describe() << "\n" << run.err;
  EXPECT_EQ(run.out, c.expected) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Settings, GnomeProxySettings, ::testing::ValuesIn(kGnomeCases),
                         [](const auto& tested) {
                           return testing::name_words(tested.param.label);
                         });

#endif

}  // namespace
}  // namespace corvane
