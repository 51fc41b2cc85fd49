/*
 * Builds the host's configuration values: addresses from the build, a layout moved under another
 * root, and the copy one command call works with.
 */
#include "support/settings.h"

#include <sys/stat.h>

#include "build_settings.h"

namespace corvane {

Settings Settings::from_build() {
  // Filled by position, so the order must match the first six members of Settings; the limits
  // after them keep their defaults.
  return Settings{CORVANE_DOCS_SITE,        CORVANE_CLI_REPO,        CORVANE_RAW_HOST,
                  CORVANE_PYTHON_DOWNLOADS, CORVANE_MACOS_INSTALLER, CORVANE_DEV_CHECKOUT};
}

bool trusted_dev_checkout(const std::filesystem::path& dir, uid_t user) {
  struct stat st {};
  if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  return st.st_uid == user && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

MachineLayout MachineLayout::rooted_at(const std::string& root) const {
  auto under_root = [&](std::vector<std::string> items) {
    for (auto& item : items) {
      // With root "/tmp/m", "/usr/bin/git" becomes "/tmp/m/usr/bin/git"; a bare "python3.12" stays
      // as it is.
      if (!item.empty() && item.front() == '/')
        item = root + item;
    }
    return items;
  };
  // Starts from the defaults, so a path member not copied below would still name the real machine.
  MachineLayout out;
  out.system_dirs = under_root(system_dirs);
  out.python_candidates = under_root(python_candidates);
  out.git_candidates = under_root(git_candidates);
  out.python_wheel_dirs = under_root(python_wheel_dirs);
  out.os_release = under_root({os_release}).front();
  out.resolv_conf = under_root({resolv_conf}).front();
  out.developer_tool_stubs.programs = under_root(developer_tool_stubs.programs);
  if (!developer_tool_stubs.probe.empty())
    out.developer_tool_stubs.probe = under_root({developer_tool_stubs.probe}).front();
  return out;
}

DeveloperToolStubs macos_developer_tool_stubs() {
  return {"/usr/bin/xcode-select", {"/usr/bin/git", "/usr/bin/python3"}};
}

HostConfig HostConfig::for_one_call() const {
  HostConfig call = *this;
  // A once_flag cannot be reset, so a fresh answer replaces the pointer the copy shares.
  call.layout.developer_tools_answer = std::make_shared<DeveloperToolsAnswer>();
  return call;
}

}  // namespace corvane
