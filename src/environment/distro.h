// Which Linux distribution the machine runs, read from os-release, and the package commands that
// install pipx and Python there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct OsRelease {
  std::string id;                    // ID, e.g. "debian"
  std::vector<std::string> id_like;  // ID_LIKE, e.g. {"rhel", "fedora"}
};

// The ID and ID_LIKE values of an os-release text (quotes and escapes resolved).
OsRelease parse_os_release(std::string_view text);

// The command that installs pipx on this distribution or one it is like; nothing when unknown.
std::optional<std::string> pipx_install_command(const OsRelease& release);

// The command that installs Python 3 with its venv module there; nothing when unknown.
std::optional<std::string> python_install_command(const OsRelease& release);

// The os-release file at `path` read; an unreadable file reads as an unknown distribution.
OsRelease read_os_release(const std::string& path);

// The command for the machine whose os-release file is at `path`, else the general advice
// "install pipx with your system's package manager".
std::string pipx_install_advice(const std::string& os_release_path);

}  // namespace corvane
