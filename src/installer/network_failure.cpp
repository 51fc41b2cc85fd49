#include "installer/network_failure.h"

#include <charconv>
#include <vector>

#include "core/records.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr std::string_view kCurlReportPrefix = "corvane-curl-report:";
constexpr std::string_view kPythonFailurePrefix = "network failure (";
constexpr const char* kFromAFile =
    "download the CLI's source archive or wheel on another machine and choose “Install from a "
    "file…”";

int to_int(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The word after `marker` in `text` up to white space, a quote or one of `stops`; "" when the
// marker is not there.
std::string word_after(std::string_view text, std::string_view marker,
                       std::string_view stops = "") {
  size_t at = text.find(marker);
  if (at == std::string_view::npos)
    return "";
  size_t start = at + marker.size();
  size_t end = start;
  while (end < text.size() && !is_ascii_space(text[end]) && text[end] != '\'' && text[end] != '"' &&
         stops.find(text[end]) == std::string_view::npos) {
    ++end;
  }
  return std::string(text.substr(start, end - start));
}

// The host a proxy is named by, as an origin without credentials.
std::string proxy_origin(const std::optional<std::string>& proxy) {
  if (!proxy)
    return "";
  std::string origin = url_origin(*proxy);
  if (!origin.empty())
    return origin;
  // curl takes a bare host:port as an HTTP proxy.
  std::string bare = *proxy;
  if (size_t at = bare.rfind('@'); at != std::string::npos)
    bare.erase(0, at + 1);
  return "http://" + bare;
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

// A status answered while a proxy stood between: the proxy's own refusals are told apart.
NetworkFailure status_failure(int status, std::string_view url, const std::string& server,
                              const std::optional<std::string>& proxy) {
  if (proxy && status == 407)
    return failure(NetworkCause::kProxyAuth, proxy_origin(proxy), url, status);
  return failure(NetworkCause::kHttpStatus, server, url, status);
}

bool host_matches(std::string_view host, std::string_view pattern) {
  pattern = trimmed(pattern);
  if (pattern.empty())
    return false;
  if (pattern == "*")
    return true;
  if (pattern.front() == '.')
    pattern.remove_prefix(1);
  std::string h = ascii_lower(host), p = ascii_lower(pattern);
  if (h == p)
    return true;
  return h.size() > p.size() && h.ends_with(p) && h[h.size() - p.size() - 1] == '.';
}

bool bypassed(std::string_view host, const EnvBlock& env) {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    auto list = env.get(name);
    if (!list || list->empty())
      continue;
    std::string_view rest = *list;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      // An entry may carry a port; curl compares hosts only when it has none.
      if (size_t colon = entry.rfind(':');
          colon != std::string_view::npos && entry.find(']') == std::string_view::npos) {
        entry = entry.substr(0, colon);
      }
      if (host_matches(host, entry))
        return true;
      if (comma == std::string_view::npos)
        break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  }
  return false;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string status_text(int status) {
  std::string text = "HTTP " + std::to_string(status);
  if (const char* reason = reason_phrase(status); *reason)
    text += std::string(" ") + reason;
  return text;
}

// The host named in pip's "HTTPSConnectionPool(host='pypi.org', port=443)" or git's
// "unable to access 'https://github.com/…'".
std::string host_in_tool_line(std::string_view line) {
  std::string host = word_after(line, "host='");
  if (!host.empty())
    return host;
  host = url_host(word_after(line, "unable to access '"));
  if (!host.empty())
    return host;
  return url_host(word_after(line, "for url: "));
}

int status_in_curl_message(std::string_view output) {
  constexpr std::string_view kMarker = "The requested URL returned error: ";
  size_t at = output.rfind(kMarker);
  return at == std::string_view::npos ? 0 : to_int(output.substr(at + kMarker.size(), 3));
}

struct ToolPhrase {
  std::string_view text;
  NetworkCause cause;
};

// In the order they are tried on each line: the first match decides.
constexpr ToolPhrase kToolPhrases[] = {
    {"received http code 407 from proxy", NetworkCause::kProxyAuth},
    {"407 proxy authentication required", NetworkCause::kProxyAuth},
    {"received http code", NetworkCause::kProxyRefused},
    {"could not resolve proxy", NetworkCause::kProxyUnreachable},
    {"proxyerror", NetworkCause::kProxyUnreachable},
    {"could not resolve host", NetworkCause::kNameNotResolved},
    {"name or service not known", NetworkCause::kNameNotResolved},
    {"temporary failure in name resolution", NetworkCause::kNameNotResolved},
    {"no address associated with hostname", NetworkCause::kNameNotResolved},
    {"nodename nor servname provided", NetworkCause::kNameNotResolved},
    {"certificate_verify_failed", NetworkCause::kTls},
    {"ssl certificate problem", NetworkCause::kTls},
    {"server certificate verification failed", NetworkCause::kTls},
    {"connection refused", NetworkCause::kUnreachable},
    {"network is unreachable", NetworkCause::kUnreachable},
    {"no route to host", NetworkCause::kUnreachable},
    {"failed to connect to", NetworkCause::kUnreachable},
    {"read timed out", NetworkCause::kTimedOut},
    {"connection timed out", NetworkCause::kTimedOut},
    {"operation timed out", NetworkCause::kTimedOut},
    {"operation too slow", NetworkCause::kTimedOut},
    {"the requested url returned error:", NetworkCause::kHttpStatus},
    {" client error: ", NetworkCause::kHttpStatus},
    {" server error: ", NetworkCause::kHttpStatus},
    {"terminal prompts disabled", NetworkCause::kHttpStatus},
    {"fatal: repository '", NetworkCause::kHttpStatus},  // git's word for a 404
    {"fatal: authentication failed for '", NetworkCause::kHttpStatus},
};

NetworkFailure from_tool_line(std::string_view line, std::string_view lower) {
  for (const ToolPhrase& phrase : kToolPhrases) {
    size_t at = lower.find(phrase.text);
    if (at == std::string_view::npos)
      continue;
    NetworkFailure f = failure(phrase.cause, host_in_tool_line(line), "");
    const std::string_view after = lower.substr(at + phrase.text.size());
    switch (phrase.cause) {
      case NetworkCause::kProxyAuth:
        f.status = 407;
        f.host = "the proxy";
        break;
      case NetworkCause::kProxyRefused:
        f.status = to_int(trimmed(after));
        f.host = "the proxy";
        break;
      case NetworkCause::kProxyUnreachable:
        f.host = "the proxy";
        break;
      case NetworkCause::kNameNotResolved:
        if (phrase.text == "could not resolve host")
          f.host = word_after(line.substr(at), ": ");
        break;
      case NetworkCause::kUnreachable:
        if (phrase.text == "failed to connect to")
          f.host = word_after(line.substr(at), "connect to ");
        break;
      case NetworkCause::kHttpStatus:
        if (phrase.text == "fatal: repository '") {
          if (!lower.ends_with("' not found"))
            continue;
          f.status = 404;
          f.host = url_host(word_after(line, "repository '"));
        } else if (phrase.text == "fatal: authentication failed for '") {
          f.status = 401;
          f.host = url_host(word_after(line.substr(at), "for '"));
        } else if (phrase.text == "terminal prompts disabled") {
          f.status = 401;  // git wanted to ask for a user name
        } else if (phrase.text == "the requested url returned error:") {
          f.status = to_int(trimmed(after));
        } else {
          // pip: "404 Client Error: Not Found for url: …"
          std::string_view before = trimmed(lower.substr(0, at));
          size_t space = before.rfind(' ');
          f.status = to_int(space == std::string_view::npos ? before : before.substr(space + 1));
        }
        f.address = word_after(line, "for url: ");
        if (f.address.empty())
          f.address = word_after(line, "unable to access '");
        break;
      default:
        break;
    }
    if (f.host.empty())
      f.host = "the server";
    return f;
  }
  return {};
}

}  // namespace

const char* const kPythonNetworkCauses = R"PY(import errno, http.client, socket, ssl, sys, time
import urllib.error, urllib.request

def cause_of(e):
    if isinstance(e, urllib.error.HTTPError):
        return "proxy-auth" if e.code == 407 else "http %d" % e.code
    if isinstance(e, urllib.error.URLError) and isinstance(e.reason, BaseException):
        e = e.reason
    text = str(e)
    if isinstance(e, socket.gaierror):
        return "resolve"
    if isinstance(e, ssl.SSLError):
        return "tls"
    if isinstance(e, (TimeoutError, socket.timeout)):
        return "timeout"
    if "Tunnel connection failed: 407" in text:
        return "proxy-auth"
    if "Tunnel connection failed:" in text:
        return "proxy-refused " + text.split("Tunnel connection failed:")[1].split()[0]
    if isinstance(e, (http.client.IncompleteRead, http.client.RemoteDisconnected,
                      ConnectionResetError, urllib.error.ContentTooShortError)):
        return "cut-short"
    if isinstance(e, ConnectionRefusedError) or getattr(e, "errno", None) in (
            errno.ENETUNREACH, errno.EHOSTUNREACH):
        return "unreachable"
    return "other"
)PY";

bool NetworkFailure::ends_install() const {
  switch (cause) {
    case NetworkCause::kNone:
    case NetworkCause::kHttpStatus:
    case NetworkCause::kCutShort:
      return false;
    default:
      return true;
  }
}

std::string curl_report_format() {
  // curl itself turns the two characters \n into a line feed; the body goes to the file, so
  // the report is all of curl's standard output.
  return std::string(kCurlReportPrefix) + " %{http_code} %{http_connect} %{url_effective}\\n";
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
  return report;
}

std::optional<std::string> proxy_for_url(std::string_view url, const EnvBlock& env) {
  auto parts = parse_url(url);
  if (!parts)
    return std::nullopt;
  const std::string scheme = ascii_lower(parts->scheme);
  std::vector<const char*> names;
  if (scheme == "https")
    names = {"https_proxy", "HTTPS_PROXY"};
  else if (scheme == "http")
    names = {"http_proxy"};  // curl ignores HTTP_PROXY: a CGI request could set it
  names.push_back("all_proxy");
  names.push_back("ALL_PROXY");
  for (const char* name : names) {
    auto value = env.get(name);
    if (!value || trimmed(*value).empty())
      continue;
    if (bypassed(parts->host, env))
      return std::nullopt;
    return trim(*value);
  }
  return std::nullopt;
}

NetworkFailure diagnose_curl(int exit_code, const CurlReport& report, std::string_view output,
                             std::string_view url, const std::optional<std::string>& proxy) {
  // The server at the end of any redirects.
  std::string named = url_host(report.effective_url);
  if (named.empty())
    named = url_host(url);
  // A CONNECT that the proxy answered with anything but success.
  const bool connect_refused = proxy && report.connect_code != 0 && report.connect_code != 200;
  const NetworkFailure refused_by_proxy =
      failure(report.connect_code == 407 ? NetworkCause::kProxyAuth : NetworkCause::kProxyRefused,
              proxy_origin(proxy), url, report.connect_code);
  switch (exit_code) {
    case 5:
    case 97:
      return failure(NetworkCause::kProxyUnreachable, proxy_origin(proxy), url);
    case 6: {
      std::string host = word_after(output, "Could not resolve host: ");
      return failure(NetworkCause::kNameNotResolved, host.empty() ? named : host, url);
    }
    case 7:
      if (proxy)
        return failure(NetworkCause::kProxyUnreachable, proxy_origin(proxy), url);
      return failure(NetworkCause::kUnreachable, named, url);
    case 28:
      return failure(NetworkCause::kTimedOut, named, url);
    case 18:
    case 52:
    case 55:
    case 16:
    case 92:
      return failure(NetworkCause::kCutShort, named, url);
    case 56:
      return connect_refused ? refused_by_proxy : failure(NetworkCause::kCutShort, named, url);
    case 22:
      if (connect_refused)
        return refused_by_proxy;
      // Without the report (a curl too old for it), curl's own message names the status.
      return status_failure(
          report.http_code != 0 ? report.http_code : status_in_curl_message(output), url, named,
          proxy);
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
      return failure(NetworkCause::kTls, named, url);
    case 63:
      return failure(NetworkCause::kTooLarge, named, url);
    default:
      return {};
  }
}

NetworkFailure diagnose_python_failure(std::string_view output, std::string_view url,
                                       const std::optional<std::string>& proxy) {
  size_t at = output.rfind(kPythonFailurePrefix);
  if (at == std::string_view::npos)
    return {};
  std::string_view rest = output.substr(at + kPythonFailurePrefix.size());
  std::string_view cause = rest.substr(0, rest.find(')'));
  const std::string host = url_host(url);
  if (cause == "resolve" || cause == "unreachable") {
    if (proxy)
      return failure(NetworkCause::kProxyUnreachable, proxy_origin(proxy), url);
    return failure(cause == "resolve" ? NetworkCause::kNameNotResolved : NetworkCause::kUnreachable,
                   host, url);
  }
  if (cause == "timeout")
    return failure(NetworkCause::kTimedOut, host, url);
  if (cause == "cut-short")
    return failure(NetworkCause::kCutShort, host, url);
  if (cause == "tls")
    return failure(NetworkCause::kTls, host, url);
  if (cause == "too-large")
    return failure(NetworkCause::kTooLarge, host, url);
  if (cause == "proxy-auth")
    return failure(NetworkCause::kProxyAuth, proxy_origin(proxy), url, 407);
  if (cause.starts_with("proxy-refused"))
    return failure(NetworkCause::kProxyRefused, proxy_origin(proxy), url,
                   to_int(trimmed(cause.substr(13))));
  if (cause.starts_with("http "))
    return status_failure(to_int(cause.substr(5)), url, host, proxy);
  return {};
}

NetworkFailure diagnose_tool_output(std::string_view output) {
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (!line.empty()) {
      const std::string lower = ascii_lower(line);
      if (NetworkFailure f = from_tool_line(line, lower))
        return f;
    }
    if (end == std::string_view::npos)
      break;
    output.remove_prefix(end + 1);
  }
  return {};
}

bool explain_network_failure(CommandResult& failed) {
  const NetworkFailure cause = diagnose_tool_output(failed.stdout_text);
  if (!cause)
    return false;
  failed.stderr_text = network_failure_text(cause);
  failed.hint = network_failure_hint(cause);
  return true;
}

std::string network_failure_text(const NetworkFailure& f) {
  const std::string& host = f.host;
  switch (f.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "The name " + host +
             " could not be resolved: this machine seems to have no network, or no name server.";
    case NetworkCause::kUnreachable:
      return "Could not connect to " + host +
             ": the connection was refused, or no network route leads there.";
    case NetworkCause::kTimedOut:
      return host + " did not answer in time.";
    case NetworkCause::kHttpStatus: {
      std::string text = host + " answered " + status_text(f.status);
      if (!f.address.empty())
        text += " for " + f.address;
      return text + ".";
    }
    case NetworkCause::kCutShort:
      return "The download from " + host +
             " was cut short: the connection closed before all of it arrived.";
    case NetworkCause::kTls:
      return "The secure connection to " + host +
             " failed: its certificate is not trusted on this machine.";
    case NetworkCause::kProxyUnreachable:
      return "Could not connect to the proxy " + host + ".";
    case NetworkCause::kProxyAuth:
      return "The proxy " + host + " asks for a user name and password (HTTP 407).";
    case NetworkCause::kProxyRefused: {
      std::string text = "The proxy " + host + " refused to connect to " +
                         (f.address.empty() ? std::string("the server") : url_host(f.address));
      if (f.status != 0)
        text += " (" + status_text(f.status) + ")";
      return text + ".";
    }
    case NetworkCause::kWebPage:
      return "The server answered with a web page instead of the archive — a captive portal or a "
             "proxy sign-in page?";
    case NetworkCause::kTooLarge: {
      std::string text = "The download from " + host + " was stopped: it is larger than ";
      text += f.limit_bytes ? std::to_string(f.limit_bytes / 1'000'000) + " MB" : "the limit";
      return text + ", far more than the CLI's source could be.";
    }
  }
  return "";
}

std::string network_failure_hint(const NetworkFailure& f) {
  const std::string& host = f.host;
  switch (f.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "Check the network connection and the proxy settings, then try again. Without a "
             "network, " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kUnreachable:
      return "Check the network connection, a firewall and the proxy settings, then try again, "
             "or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kTimedOut:
      return "The network or " + host +
             " is slow or blocked: check the connection and the proxy settings, then try "
             "again, or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kHttpStatus:
      if (f.status == 404 || f.status == 410) {
        return "Nothing is published at " + (f.address.empty() ? host : f.address) +
               ": check the address (the CLI repository setting), or " + kFromAFile + ".";
      }
      if (f.status == 401 || f.status == 403) {
        return host +
               " does not allow this download from here: try again later or from another "
               "network, or " +
               kFromAFile + ".";
      }
      if (f.status == 429)
        return host + " is limiting how often it may be asked: wait a few minutes, then try again.";
      if (f.status >= 500)
        return "The trouble is on " + host + "'s side: try again in a few minutes.";
      return "Try again later, or " + std::string(kFromAFile) + ".";
    case NetworkCause::kCutShort:
      return "Try again; if it keeps happening, the connection or a proxy is breaking downloads "
             "off.";
    case NetworkCause::kTls:
      return "If your organisation inspects secure connections, add its certificate authority to "
             "the system's certificate store, or point SSL_CERT_FILE, CURL_CA_BUNDLE, PIP_CERT, "
             "REQUESTS_CA_BUNDLE and GIT_SSL_CAINFO at a file that holds it, then try again.";
    case NetworkCause::kProxyUnreachable:
      return "Check the proxy settings (https_proxy and http_proxy, or the desktop's network "
             "settings) and that the proxy is running, then try again.";
    case NetworkCause::kProxyAuth:
      return "Give the proxy your user name and password (http://user:password@host:port in "
             "https_proxy and http_proxy, or the desktop's proxy settings), then try again.";
    case NetworkCause::kProxyRefused:
      return "Ask whoever runs the proxy to allow " +
             (f.address.empty() ? std::string("the server") : url_host(f.address)) +
             ", or try from another network.";
    case NetworkCause::kWebPage:
      return "Open a web browser and sign in to the network (or the proxy), then try again.";
    case NetworkCause::kTooLarge:
      return "Check the address (the CLI repository setting), or " + std::string(kFromAFile) + ".";
  }
  return "";
}

}  // namespace corvane
