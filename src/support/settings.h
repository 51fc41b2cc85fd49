// The addresses and machine layout the host works with, gathered in one value so that tests can
// hand loopback addresses and a fake machine to the code under test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

// What every download of the host calls itself (curl's -A, the Python downloads' User-Agent).
inline constexpr const char* kUserAgent = "corvane-desktop";

// Addresses compiled into the build (CMake cache variables).
struct Settings {
  std::string docs_site;
  std::string cli_repo;
  std::string raw_host;
  std::string python_downloads;
  std::string macos_installer;
  // A developer's own checkout of the CLI, run instead of an installed one; empty in releases.
  // Honoured only where trusted_dev_checkout() says so.
  std::string dev_checkout;
  // Archive download limits, so that every way a network can fail ends the download in bounded
  // time: a server that accepts and never answers is given up within about 90 s. Seconds; tests
  // shorten them.
  int download_connect_seconds = 20;
  int download_stall_seconds = 30;  // less than a byte a second for this long
  int download_retries = 3;
  int download_retry_seconds = 60;      // no retry starts later than this
  int download_deadline_seconds = 300;  // the whole download, retries included
  // The CLI's source is well under a megabyte; these only stop what would fill the disk.
  std::uint64_t download_max_bytes = 200'000'000;
  std::uint64_t unpack_max_bytes = 1'000'000'000;
  std::size_t unpack_max_members = 100'000;
  // Asked once before pip runs: when it cannot be reached, pip is kept off the network
  // altogether instead of retrying it.
  std::string package_index = "https://pypi.org/simple/";
  int index_check_seconds = 3;
  // cvn's own commands end with their process group after this long; gathering waits for a
  // language model, which may be slow. Seconds; tests shorten them.
  int init_time_limit_seconds = 120;
  int gather_time_limit_seconds = 900;

  static Settings from_build();

  std::string docs_url() const { return docs_site + "/docs/"; }
  std::string walkthrough_url() const { return cli_repo + "/blob/main/docs/walkthrough.md"; }
  std::string latest_version_url() const {
    return raw_host + "/corvane/corvane-cli/main/src/cvn_cli/__init__.py";
  }
  std::string install_script_url() const {
    return raw_host + "/corvane/corvane-cli/main/scripts/install.sh";
  }
  std::string archive_url() const { return cli_repo + "/archive/refs/heads/main.tar.gz"; }
  std::string git_source() const { return "git+" + cli_repo + ".git"; }
};

// Whether the folder `dir` may be run from as the development checkout: it (links followed) is a
// folder owned by `user` that no other user may write to. A build made in a shared folder names
// a checkout beside it that anyone could create there and fill with code.
bool trusted_dev_checkout(const std::filesystem::path& dir, uid_t user);

// On macOS, /usr/bin/git and /usr/bin/python3 are stubs that open the "install developer tools"
// dialog instead of running while those tools are missing, which `xcode-select -p` tells.
struct DeveloperToolStubs {
  std::string probe;                  // run with -p; empty where there are no such stubs
  std::vector<std::string> programs;  // not to be run while the probe fails
};

// macOS's stubs, and this platform's (macOS's there, none on Linux).
DeveloperToolStubs macos_developer_tool_stubs();
DeveloperToolStubs platform_developer_tool_stubs();

// The probe's answer, asked at most once per command call (see HostConfig::for_one_call).
struct DeveloperToolsAnswer {
  std::once_flag asked;
  bool installed = false;
};

// Where tools usually live on the machine. Production uses the defaults; tests point them into a
// temporary directory that stands in for the machine.
struct MachineLayout {
  // Search-path entries that follow the home-relative ones, in order.
  std::vector<std::string> system_dirs = {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/bin",
                                          "/usr/local/bin"};
  std::vector<std::string> python_candidates = {
      "python3.12",
      "python3.13",
      "python3.11",
      "/opt/homebrew/bin/python3.12",
      "/opt/homebrew/bin/python3.13",
      "/opt/homebrew/bin/python3.11",
      "/usr/local/bin/python3.12",
      "/usr/local/bin/python3.13",
      "/usr/local/bin/python3.11",
      "python3",
      "python",
  };
  std::vector<std::string> git_candidates = {"/opt/homebrew/bin/git", "/usr/bin/git", "git"};
  // Wheels of pip, setuptools and wheel that the system keeps for building offline (Debian's
  // python3-*-whl packages).
  std::vector<std::string> python_wheel_dirs = {"/usr/share/python-wheels"};
  // Names the Linux distribution, whose package manager the advice texts use.
  std::string os_release = "/etc/os-release";
  // The name servers' settings; where there is none, no name server is asked why a name could
  // not be resolved.
  std::string resolv_conf = "/etc/resolv.conf";
  DeveloperToolStubs developer_tool_stubs = platform_developer_tool_stubs();
  // Shared by the lookups of one command call; without it every lookup asks the probe.
  std::shared_ptr<DeveloperToolsAnswer> developer_tools_answer;

  // The same layout with every absolute path placed under `root` (a fake machine).
  MachineLayout rooted_at(const std::string& root) const;
};

// How long a discovery probe may take before it is ended with its whole process group.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{15000};

class StopSignal;
class ThreadKeeper;
class CommandStops;
class BackgroundRuns;

struct HostConfig {
  Settings settings = Settings::from_build();
  MachineLayout layout;
  std::chrono::milliseconds probe_time_limit = kProbeTimeLimit;
  // Raised when the host stops: every child of every command polls it and ends with its group.
  const StopSignal* stop = nullptr;
  // Takes what may finish after a command has answered (removing a large work folder) and
  // joins it before the host ends; without one such work is done before the answer.
  ThreadKeeper* background = nullptr;
  // The calls the page's Stop reaches (see CommandStops); none outside a dispatcher.
  CommandStops* page_stops = nullptr;
  // Where openers (the file manager) are reaped in the background; none outside a dispatcher:
  // an opener still running when its answer is made is then let go at once.
  BackgroundRuns* openers = nullptr;

  // A copy for one command call: what the machine answers is asked afresh for each call (the
  // user may install the developer tools while the window is open), once.
  HostConfig for_one_call() const;
};

}  // namespace corvane
