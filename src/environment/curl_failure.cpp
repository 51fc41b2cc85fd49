#include "environment/curl_failure.h"

#include <charconv>
#include <vector>

#include "environment/tool_env.h"
#include "support/ascii_text.h"
#include "support/process.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr std::string_view kCurlReportPrefix = "corvane-curl-report:";

int to_int(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The text after `marker` in `text` up to the end of its line; "" when the marker is not there.
std::string_view rest_of_line(std::string_view text, std::string_view marker) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos)
    return {};
  std::string_view rest = text.substr(at + marker.size());
  return trimmed(rest.substr(0, rest.find('\n')));
}

// The word after `marker` up to white space or a quote.
std::string word_after(std::string_view text, std::string_view marker) {
  std::string_view rest = rest_of_line(text, marker);
  size_t end = 0;
  while (end < rest.size() && !is_ascii_space(rest[end]) && rest[end] != '\'' && rest[end] != '"')
    ++end;
  return std::string(rest.substr(0, end));
}

int status_in_curl_message(std::string_view output) {
  constexpr std::string_view kMarker = "The requested URL returned error: ";
  size_t at = output.rfind(kMarker);
  return at == std::string_view::npos ? 0 : to_int(output.substr(at + kMarker.size(), 3));
}

// The names a certificate is for: the subject curl names in its error, or the alternative names
// of the first certificate of a %{certs} write-out.
std::string certificate_names(std::string_view output) {
  // "SSL: certificate subject name 'other.test' does not match target host name '…'"
  if (std::string_view rest = rest_of_line(output, "certificate subject name '"); !rest.empty())
    return std::string(rest.substr(0, rest.find('\'')));
  std::string names;
  std::string_view list = rest_of_line(output, "Subject Alternative Name:");
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (size_t colon = entry.find(':'); colon != std::string_view::npos)
      entry = trimmed(entry.substr(colon + 1));
    if (entry.empty())
      continue;
    if (!names.empty())
      names += ", ";
    names += entry;
  }
  return names;
}

NetworkFailure failure(NetworkCause cause, std::string host, std::string_view address,
                       int status = 0) {
  NetworkFailure f;
  f.cause = cause;
  f.host = std::move(host);
  f.status = status;
  f.address = std::string(address);
  return f;
}

NetworkFailure at_proxy(NetworkCause cause, const CurlRun& run, int status = 0) {
  NetworkFailure f = failure(cause, run.proxy ? run.proxy->origin() : "", run.url, status);
  if (run.proxy)
    f.proxy = run.proxy->source;
  return f;
}

// The proxy's answer that it wants credentials: 407, or 401 as tinyproxy answers CONNECT.
NetworkFailure proxy_auth(const CurlRun& run, int status) {
  const bool gave = run.proxy && run.proxy->carries_credentials();
  return at_proxy(gave ? NetworkCause::kProxyAuthRefused : NetworkCause::kProxyAuth, run, status);
}

// A status the proxy or the server answered.
NetworkFailure status_failure(const CurlRun& run, int status, const std::string& server) {
  if (run.proxy && status == 407)
    return proxy_auth(run, status);
  // tinyproxy turns wrong credentials away with 401 (and WWW-Authenticate) in its own name; a
  // server's 401 would have come through the proxy, which adds Via.
  if (run.proxy && status == 401 && run.report.connect_code == 0 && run.report.via.empty() &&
      run.proxy->carries_credentials()) {
    return proxy_auth(run, status);
  }
  return failure(NetworkCause::kHttpStatus, server, run.url, status);
}

// The TLS failures (35, 51, 60 and the rest), told apart by curl's words.
NetworkFailure tls_failure(const CurlRun& run, const std::string& server) {
  const std::string lower = ascii_lower(run.output);
  if (contains(lower, "wrong version number") || contains(lower, "record layer failure") ||
      contains(lower, "packet length too long") || contains(lower, "http request")) {
    return failure(NetworkCause::kNoTls, server, run.url);
  }
  if (contains(lower, "certificate has expired") || contains(lower, "not yet valid")) {
    NetworkFailure f = failure(NetworkCause::kTlsExpired, server, run.url);
    f.detail = shown_clock(run.now ? run.now : std::time(nullptr));
    return f;
  }
  if (contains(lower, "subject name") || contains(lower, "does not match target host")) {
    NetworkFailure f = failure(NetworkCause::kTlsName, server, run.url);
    f.detail = certificate_names(run.output);
    return f;
  }
  return failure(NetworkCause::kTlsUntrusted, server, run.url);
}

bool is_tls_exit(int exit_code) {
  switch (exit_code) {
    case 35:
    case 51:
    case 53:
    case 54:
    case 58:
    case 59:
    case 60:
    case 64:
    case 66:
    case 77:
    case 80:
    case 82:
    case 83:
    case 90:
    case 91:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string curl_report_format() {
  // curl itself turns the two characters \n into a line feed.
  return std::string(kCurlReportPrefix) +
         " %{http_code} %{http_connect} %{url_effective} %header{via}\\n";
}

std::optional<CurlReport> curl_report_line(std::string_view line) {
  if (!line.starts_with(kCurlReportPrefix))
    return std::nullopt;
  std::vector<std::string> words = split_whitespace(line.substr(kCurlReportPrefix.size()));
  CurlReport report;
  if (words.size() > 0)
    report.http_code = to_int(words[0]);
  if (words.size() > 1)
    report.connect_code = to_int(words[1]);
  if (words.size() > 2)
    report.effective_url = words[2];
  for (size_t i = 3; i < words.size(); ++i)
    report.via += (report.via.empty() ? "" : " ") + words[i];
  return report;
}

void name_the_certificate(NetworkFailure& failure, const ToolEnv& env) {
  if (failure.cause != NetworkCause::kTlsName || !failure.detail.empty() ||
      !failure.address.starts_with("https://")) {
    return;
  }
  // curl writes the chain it was shown even when it refuses it.
  const Command command = env.command(
      "curl", {"-sS", "--max-time", "5", "-o", "/dev/null", "-w", "%{certs}", failure.address});
  RunOptions options = probe_options(env);
  options.max_collected_bytes = 64 * 1024;
  failure.detail = certificate_names(corvane::run(command, options).out);
}

std::string shown_clock(std::time_t now) {
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

std::string curl_protocols(std::string_view url) {
  return ascii_lower(url).starts_with("https:") ? "=https" : "=http,https";
}

NetworkFailure diagnose_curl(const CurlRun& run) {
  constexpr int kUnsupportedProtocol = 1, kTooManyRedirects = 47;
  const CurlReport& report = run.report;
  if (run.exit_code == kTooManyRedirects)
    return failure(NetworkCause::kRedirectLoop, url_host(run.url), run.url);
  // Refused by --proto-redir: the report names the address it would have gone on to.
  if (run.exit_code == kUnsupportedProtocol && report.http_code / 100 == 3 &&
      !report.effective_url.empty() && report.effective_url != run.url) {
    NetworkFailure refused = failure(NetworkCause::kInsecureRedirect, url_host(run.url), run.url);
    refused.redirect_to = hide_credentials(report.effective_url);
    return refused;
  }
  // The server at the end of any redirects.
  std::string named = url_host(report.effective_url);
  if (named.empty())
    named = url_host(run.url);
  // A CONNECT that the proxy answered with anything but success.
  const int connect = report.connect_code;
  const bool connect_refused = run.proxy && connect != 0 && connect != 200;
  auto refused_by_proxy = [&] {
    return connect == 407 || connect == 401 ? proxy_auth(run, connect)
                                            : at_proxy(NetworkCause::kProxyRefused, run, connect);
  };
  if (is_tls_exit(run.exit_code))
    return tls_failure(run, named);
  switch (run.exit_code) {
    case 5:
    case 97:
      return at_proxy(NetworkCause::kProxyUnreachable, run);
    case 6: {
      std::string host = word_after(run.output, "Could not resolve host: ");
      return failure(NetworkCause::kNameNotResolved, host.empty() ? named : host, run.url);
    }
    case 7:
      if (run.proxy)
        return at_proxy(NetworkCause::kProxyUnreachable, run);
      return failure(NetworkCause::kUnreachable, named, run.url);
    case 28:
      // Nothing came back through the proxy, not even its answer to CONNECT: the proxy is the
      // one that is silent.
      if (run.proxy && connect == 0 && report.http_code == 0)
        return at_proxy(NetworkCause::kProxyTimedOut, run);
      return failure(NetworkCause::kTimedOut, named, run.url);
    case 18:
    case 52:
    case 55:
    case 16:
    case 92:
      return failure(NetworkCause::kCutShort, named, run.url);
    case 56:
      return connect_refused ? refused_by_proxy()
                             : failure(NetworkCause::kCutShort, named, run.url);
    case 22:
      if (connect_refused)
        return refused_by_proxy();
      // Without the report (a curl too old for it), curl's own message names the status.
      return status_failure(
          run, report.http_code != 0 ? report.http_code : status_in_curl_message(run.output),
          named);
    case 63:
      return failure(NetworkCause::kTooLarge, named, run.url);
    default:
      return {};
  }
}

}  // namespace corvane
