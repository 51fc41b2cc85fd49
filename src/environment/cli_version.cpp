#include "environment/cli_version.h"

#include <algorithm>
#include <array>
#include <limits>

#include "environment/curl_failure.h"
#include "environment/desktop_proxy.h"
#include "environment/discovery_record.h"
#include "environment/name_server.h"
#include "environment/network_failure_text.h"
#include "environment/proxy_variables.h"
#include "environment/tool_env.h"
#include "support/process.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr std::string_view kVersionName = "__version__";

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

// The right-hand side of a `__version__` line, bare of "=" and quotes.
std::string assigned_value(std::string_view line) {
  // The line must start with kVersionName, which is cut off by length alone. ` = "0.4.2"` becomes
  // `= "0.4.2"`, then `"0.4.2"`, then 0.4.2; a line with nothing after its equals signs gives an
  // empty string.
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
      // Leaving here keeps finish from writing past the third element when a fourth part follows.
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
  // A number that runs to the end of the text has no character after it to close it, as the 2 in
  // "cvn 0.4.2".
  if (has_digits && count < 3 && !finish())
    return std::nullopt;
  if (count == 0)
    return std::nullopt;
  return Version{numbers[0], numbers[1], numbers[2]};
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A published version is a short plain text: anything longer, with markup or control
// characters, is not one, whatever parse_version makes of it. Quotes stay: a `__version__` line
// with a comment after its value keeps the closing one.
constexpr size_t kMaxVersionChars = 64;

bool looks_like_version(const std::string& value) {
  if (!parse_version(value))
    return false;
  const std::u32string points = to_code_points(value);
  if (points.size() > kMaxVersionChars)
    return false;
  for (char32_t c : points) {
    if (!is_printable(c) || c == U'<' || c == U'>' || c == U'&' || c == U'`')
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> read_version_assignment(std::string_view source_text) {
  if (source_text.starts_with(kByteOrderMark))
    source_text.remove_prefix(kByteOrderMark.size());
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
    if (looks_like_version(value))
      return value;
  }
  return std::nullopt;
}

std::optional<std::string> fetch_latest_cli_version(const Settings& settings, const ToolEnv& env) {
  return fetch_latest_cli(settings, env).version;
}

namespace {

// The version file is a few lines; this is far more than any could be.
constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;
constexpr int kVersionCheckSeconds = 5;

// The body and the report after it: the report begins on a line of its own.
struct VersionDownload {
  std::string_view body;
  CurlReport report;
  bool too_large = false;
};

VersionDownload split_download(std::string_view output) {
  VersionDownload download;
  download.too_large = output.size() > kMaxVersionFileBytes;
  const std::string marker = "\n" + curl_report_format().substr(0, curl_report_format().find(' '));
  const size_t at = output.rfind(marker);
  if (at == std::string_view::npos || download.too_large) {
    download.body = output.substr(0, std::min(output.size(), kMaxVersionFileBytes));
    return download;
  }
  download.body = output.substr(0, at);
  std::string_view line = output.substr(at + 1);
  if (auto report = curl_report_line(line.substr(0, line.find('\n'))))
    download.report = *report;
  return download;
}

// Why curl brought no file, when the network does not say.
std::string other_failure(const RunOutcome& run, const CommandResult& result,
                          std::chrono::milliseconds limit) {
  const auto failure = probe_failure(run, result, limit);
  return "curl: " + (failure ? probe_failure_text(*failure) : std::string("failed"));
}

}  // namespace

LatestCli fetch_latest_cli(const Settings& settings, const ToolEnv& env) {
  return fetch_latest_cli(settings, env, *platform_proxy_resolver());
}

LatestCli fetch_latest_cli(const Settings& settings, const ToolEnv& plain_env,
                           ProxyResolver& resolver) {
  LatestCli latest;
  latest.source = settings.latest_version_url();
  // The same proxy as the install's, or users behind a desktop's proxy never see an update.
  const ToolEnv env = with_desktop_proxy(plain_env, latest.source, resolver);
  // The start itself looks curl up on the augmented search path: a missing curl fails to start,
  // which answers nothing as a failed lookup would, one child sooner.
  const Command command = env.command(
      "curl", {"-fsSL", "--proto", curl_protocols(latest.source), "--proto-redir",
               curl_protocols(latest.source), "--max-time", std::to_string(kVersionCheckSeconds),
               "--max-filesize", std::to_string(kMaxVersionFileBytes), "-A", kUserAgent, "-w",
               "\\n" + curl_report_format(), latest.source});
  RunOptions options = probe_options(env);
  // Where curl cannot tell the size before the body comes, the reader stops it.
  options.max_collected_bytes = kMaxVersionFileBytes;
  const RunOutcome run = corvane::run(command, options);
  const CommandResult result = probe_answer(command, run, env);
  if (run.state != RunOutcome::State::Exited) {
    latest.unknown = "curl not found";
    return latest;
  }
  const VersionDownload download = split_download(run.out);
  if (download.too_large) {
    latest.failure.cause = NetworkCause::kTooLarge;
    latest.failure.host = url_host(latest.source);
    latest.failure.address = latest.source;
    latest.failure.limit_bytes = kMaxVersionFileBytes;
  } else if (run.timed_out) {
    latest.failure.cause = NetworkCause::kTimedOut;
    latest.failure.host = url_host(latest.source);
    latest.failure.address = latest.source;
  } else if (!result.ok) {
    CurlRun curl;
    curl.exit_code = run.status.signaled ? -1 : run.status.value;
    curl.report = download.report;
    curl.output = result.stderr_text;
    curl.url = latest.source;
    curl.proxy = proxy_for_url(latest.source, env);
    latest.failure = diagnose_curl(curl);
    tell_missing_name(latest.failure, env.layout());
    name_the_certificate(latest.failure, env);
  }
  if (latest.failure) {
    latest.unknown = network_failure_text(latest.failure);
    return latest;
  }
  if (!result.ok) {
    latest.unknown = other_failure(run, result, env.probe_time_limit());
    return latest;
  }
  latest.version = read_version_assignment(download.body);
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
  // Parts compare as numbers from major to patch, so 0.10.0 is newer than 0.9.9. Equal or
  // unreadable versions offer no update.
  return installed && latest && *latest > *installed;
}

}  // namespace corvane
