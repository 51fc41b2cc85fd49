#include "environment/cli_version.h"

#include <array>
#include <limits>

#include "environment/discovery_record.h"
#include "environment/tool_env.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kVersionName = "__version__";

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

// The right-hand side of a `__version__` line, bare of "=" and quotes.
std::string assigned_value(std::string_view line) {
  std::string value = trim(line.substr(kVersionName.size()));
  size_t equals = value.find_first_not_of('=');
  value = trim(std::string_view(value).substr(equals == std::string::npos ? value.size() : equals));
  std::string_view bare = value;
  while (!bare.empty() && is_quote(bare.front()))
    bare.remove_prefix(1);
  while (!bare.empty() && is_quote(bare.back()))
    bare.remove_suffix(1);
  return std::string(bare);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::array<uint32_t, 3> numbers{};
  size_t count = 0;
  uint64_t current = 0;
  bool has_digits = false;
  bool overflow = false;

  // Appends the current number; false when it does not fit in 32 bits.
  auto finish = [&] {
    if (overflow)
      return false;
    numbers[count++] = static_cast<uint32_t>(current);
    current = 0;
    has_digits = false;
    return true;
  };

  for (char c : text) {
    if (c >= '0' && c <= '9') {
      current = current * 10 + static_cast<uint64_t>(c - '0');
      if (current > std::numeric_limits<uint32_t>::max()) {
        overflow = true;
        current = 0;  // keeps the arithmetic bounded; the answer is already decided
      }
      has_digits = true;
    } else if (c == '.') {
      if (!has_digits)
        continue;
      if (!finish())
        return std::nullopt;
      if (count == 3)
        break;
    } else if (has_digits) {
      if (!finish())
        return std::nullopt;
      break;
    } else if (count > 0) {
      break;
    }
  }
  if (has_digits && count < 3 && !finish())
    return std::nullopt;
  if (count == 0)
    return std::nullopt;
  return Version{numbers[0], numbers[1], numbers[2]};
}

std::optional<std::string> read_version_assignment(std::string_view source_text) {
  const std::string text = decode_utf8_lossy(source_text);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::string trimmed = trim(line);
    if (!starts_with(trimmed, kVersionName))
      continue;
    std::string value = assigned_value(trimmed);
    if (parse_version(value))
      return value;
  }
  return std::nullopt;
}

std::optional<std::string> fetch_latest_cli_version(const Settings& settings, const ToolEnv& env) {
  return fetch_latest_cli(settings, env).version;
}

namespace {

// Why curl brought no file, from its exit status and its one-line error.
std::string download_failure(const ProbeRun& run, const CommandResult& result,
                             std::chrono::milliseconds limit) {
  if (!run.started)
    return "curl not found";
  if (run.timed_out)
    return "no answer within " + limit_text(limit) + " s";
  if (run.status.signaled)
    return probe_failure_text(*probe_failure(run, result, limit));
  switch (run.status.value) {
    case 6:
      return "offline (the host name cannot be resolved)";
    case 7:
      return "offline (no connection to the server)";
    case 28:
      return "no answer within 5 s";
    case 22: {
      // "curl: (22) The requested URL returned error: 429"
      const std::string& text = result.stderr_text;
      const size_t at = text.rfind("error: ");
      const std::string code =
          at == std::string::npos ? std::string() : trim(text.substr(at + 7, 3));
      if (code == "429" || code == "403")
        return "rate-limited (HTTP " + code + ")";
      return code.empty() ? "the server answered an error" : "HTTP " + code;
    }
    default:
      return "curl: " + probe_failure_text(*probe_failure(run, result, limit));
  }
}

}  // namespace

LatestCli fetch_latest_cli(const Settings& settings, const ToolEnv& env) {
  LatestCli latest;
  latest.source = settings.latest_version_url();
  // The start itself looks curl up on the augmented search path: a missing curl fails to start,
  // which answers nothing as a failed lookup would, one child sooner.
  ProbeRun trace;
  CommandResult run = run_captured(
      "curl", {"-fsSL", "--max-time", "5", "-A", "corvane-desktop", latest.source}, env, &trace);
  if (!run.ok) {
    latest.unknown = download_failure(trace, run, env.probe_time_limit());
    return latest;
  }
  latest.version = read_version_assignment(run.stdout_text);
  if (!latest.version)
    latest.unknown = "no readable __version__ line in the file";
  return latest;
}

bool update_available(const std::optional<std::string>& installed_path,
                      const std::optional<std::string>& installed_version,
                      const std::optional<std::string>& latest_version) {
  if (!installed_path || !installed_version || !latest_version)
    return false;
  auto installed = parse_version(*installed_version);
  auto latest = parse_version(*latest_version);
  return installed && latest && *latest > *installed;
}

}  // namespace corvane
