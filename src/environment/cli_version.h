// Installed and published versions of the CLI, and when an update is available.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "environment/desktop_proxy.h"
#include "environment/network_cause.h"
#include "environment/tool_env.h"
#include "support/settings.h"

namespace corvane {

struct Version {
  uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// The lenient reader behind every version comparison ("cvn 0.4.2" reads as 0.4.2).
std::optional<Version> parse_version(std::string_view text);

// The value of the first `__version__` line of a Python source text whose value looks like a
// version: parse_version reads it, and it is at most 64 characters, printable, without markup
// characters or quotes. A UTF-8 byte order mark at the start is skipped.
std::optional<std::string> read_version_assignment(std::string_view source_text);

// The published version from the raw-file address, fetched with curl (5-second limit, at most
// 64 KiB) through the desktop's proxy as the install takes it.
std::optional<std::string> fetch_latest_cli_version(const Settings& settings, const ToolEnv& env);

struct LatestCli {
  std::optional<std::string> version;
  std::string source;                  // the address asked
  std::optional<std::string> unknown;  // why there is no version, in words
  NetworkFailure failure;              // why, when the network is why
};

// The same download, with where the answer came from or why there is none.
LatestCli fetch_latest_cli(const Settings& settings, const ToolEnv& env);
// The same with the desktop's proxy from `resolver`.
LatestCli fetch_latest_cli(const Settings& settings, const ToolEnv& env, ProxyResolver& resolver);

bool update_available(const std::optional<std::string>& installed_path,
                      const std::optional<std::string>& installed_version,
                      const std::optional<std::string>& latest_version);

}  // namespace corvane
