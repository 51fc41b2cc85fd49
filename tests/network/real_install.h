// The real installer on this machine with no network but loopback: corvane-dispatch install_cli
// with a fresh HOME and temporary folder, Debian's python3.11, pipx, curl and git, and every
// proxy, CA and pip variable of the test's own environment taken away.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "support/process.h"
#include "test_support.h"

namespace corvane::testing {

// Limits short enough that a table of stalls ends in seconds; what users get is the default.
nlohmann::json short_network_limits();
// Those limits, with the CLI's repository (and so its archive) on the server at `base_url`.
nlohmann::json short_limits_with_repo_at(const std::string& base_url);

struct InstallRun {
  nlohmann::json answer;               // null when none was printed
  std::vector<nlohmann::json> events;  // install-progress payloads, in order
  std::string transcript;              // its text
  std::string output;                  // everything printed, for failure messages
  std::chrono::milliseconds took{0};
};

class RealMachine {
 public:
  RealMachine();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path tmp() const { return root() / "tmp"; }

  // Variables for the install on top of the clean environment (a proxy, a CA bundle, the
  // desktop's settings).
  void set(const std::string& name, const std::string& value) { extra_[name] = value; }
  // The settings the install runs with (CORVANE_DISPATCH_SETTINGS).
  void settings(nlohmann::json settings) { settings_ = std::move(settings); }
  // A machine without curl: the tools come from a folder of links that leaves it out, and the
  // fixed tool folders are moved into this machine's root.
  void without_curl();

  // install_cli, with `source` when given; `terminal` runs it with a terminal attached.
  InstallRun install(const std::optional<std::string>& source = std::nullopt,
                     bool terminal = false) const;
  // Any other command, on the same machine.
  InstallRun call(const std::string& name, const nlohmann::json& args) const;
  // Its commands see `resolv_conf` as /etc/resolv.conf (in a mount namespace of their own).
  void use_resolv_conf(const std::filesystem::path& resolv_conf) { resolv_conf_ = resolv_conf; }

  // Whatever the install left in the temporary folder.
  std::vector<std::string> left_in_tmp() const;

 private:
  InstallRun run_command(Command command) const;

  TempDir dir_;
  std::map<std::string, std::string> extra_;
  nlohmann::json settings_ = nlohmann::json::object();
  std::optional<std::filesystem::path> tool_links_;
  std::optional<std::filesystem::path> resolv_conf_;
};

// What a wheel written by network/make_wheel.py holds: a package folder or a module file,
// console scripts ("cvn=cvn_cli.__main__:main") and requirements.
struct WheelSpec {
  std::string name;
  std::string version;
  std::optional<std::filesystem::path> package;
  std::optional<std::filesystem::path> module;
  std::vector<std::string> scripts = {};
  std::vector<std::string> requires_dist = {};
};

// The wheel, written into `wheel_dir` without a build backend; its path, or nothing with
// `error` set.
std::optional<std::filesystem::path> make_wheel(const std::filesystem::path& wheel_dir,
                                                const WheelSpec& spec, std::string* error);

// The stand-in CLI at `version` as a wheel in `wheel_dir` (its source copied to `scratch`).
std::optional<std::filesystem::path> cli_wheel(const std::filesystem::path& scratch,
                                               const std::filesystem::path& wheel_dir,
                                               const std::string& version,
                                               const std::vector<std::string>& requires_dist,
                                               std::string* error);

}  // namespace corvane::testing
