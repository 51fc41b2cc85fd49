// Temporary folders, fake tools and a fake machine for tests that run real child processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/settings.h"

namespace corvane::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// `text` as a test name GoogleTest accepts: runs of letters and digits joined by "_", "%" as
// "pct", everything else dropped ("12.5  % done" -> "12_5_pct_done").
std::string name_words(std::string_view text);

void write_file(const fs::path& path, const std::string& content);
std::string read_file(const fs::path& path);
// Writes an executable /bin/sh script with `body` after the shebang line.
void write_script(const fs::path& path, const std::string& body);

// Sets or unsets variables of this process, restoring them on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A machine in a temporary folder: HOME is root/home (its .local/bin first on the child search
// path), the fixed tool directories live under root, and the host PATH holds only basic system
// tools (which, sh, cat, ...) so no real python, pipx, curl, git or cvn is found.
class FakeMachine {
 public:
  FakeMachine();
  const fs::path& root() const { return dir_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path user_bin() const { return home() / ".local/bin"; }
  fs::path host_bin() const { return root() / "hostbin"; }

  // A fake tool in HOME/.local/bin (or in `dir`) running the /bin/sh `body`.
  fs::path tool(const std::string& name, const std::string& body,
                std::optional<fs::path> dir = std::nullopt);
  // Makes a real program of this machine visible on the host PATH.
  void expose(const std::string& name);

  const MachineLayout& layout() const { return layout_; }
  // Settings whose network addresses point at a closed loopback port and whose development
  // checkout does not exist.
  HostConfig config() const;
  // Environment variables for a corvane-dispatch child on this machine.
  std::vector<std::string> dispatch_env() const;

  ScopedEnv& env() { return env_; }

 private:
  TempDir dir_;
  MachineLayout layout_;
  ScopedEnv env_;
};

// A loopback port with nothing listening on it.
int closed_loopback_port();

// The process ids a fake tool wrote into `file`, one a line.
std::vector<pid_t> pids_in(const fs::path& file);

// A process id that has ended: gone, or a zombie that its new parent has not reaped yet.
bool process_has_ended(pid_t pid);

// Asks `done` every 20 ms until it holds (true) or `limit` has passed (false).
template <class Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace corvane::testing
