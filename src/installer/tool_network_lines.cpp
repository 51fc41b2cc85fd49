#include "installer/tool_network_lines.h"

#include <charconv>

#include "environment/network_failure_text.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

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

// What a line holds around the phrase that matched it: the line itself, in lower case, and the
// text after the phrase (the original's, so names keep their case).
struct Match {
  std::string_view line;
  std::string_view lower;
  size_t at;  // where the phrase begins
  std::string_view after;
};

// Fills in what the phrase's cause needs from the line; false when the line is not one of the
// phrase's after all.
using Reader = bool (*)(const Match& match, NetworkFailure& failure);

bool as_is(const Match&, NetworkFailure&) {
  return true;
}

// The proxy the tools do not name: "the proxy" in the words.
bool at_the_proxy(const Match&, NetworkFailure& f) {
  f.host.clear();
  return true;
}

bool proxy_wants_credentials(const Match&, NetworkFailure& f) {
  f.host.clear();
  f.status = 407;
  return true;
}

// "Received HTTP code 403 from proxy after CONNECT"
bool proxy_status_after(const Match& m, NetworkFailure& f) {
  f.host.clear();
  f.status = to_int(trimmed(m.after));
  return true;
}

// "Could not resolve host: github.com"
bool host_after_colon(const Match& m, NetworkFailure& f) {
  f.host = word_after(m.after, ": ");
  if (f.host.empty())
    f.host = word_after(m.after, " ");
  return true;
}

// "Failed to connect to 127.0.0.1 port 9 …"
bool host_after_space(const Match& m, NetworkFailure& f) {
  f.host = word_after(m.after, " ");
  return true;
}

void address_in_line(const Match& m, NetworkFailure& f) {
  f.address = word_after(m.line, "for url: ");
  if (f.address.empty())
    f.address = word_after(m.line, "unable to access '");
}

// "The requested URL returned error: 404"
bool status_after(const Match& m, NetworkFailure& f) {
  f.status = to_int(trimmed(m.after));
  address_in_line(m, f);
  return true;
}

// pip: "404 Client Error: Not Found for url: …"
bool status_before(const Match& m, NetworkFailure& f) {
  std::string_view before = trimmed(m.lower.substr(0, m.at));
  size_t space = before.rfind(' ');
  f.status = to_int(space == std::string_view::npos ? before : before.substr(space + 1));
  address_in_line(m, f);
  return true;
}

// git: "fatal: repository 'https://github.com/…' not found"
bool repository_not_found(const Match& m, NetworkFailure& f) {
  if (!m.lower.ends_with("' not found"))
    return false;
  f.status = 404;
  f.host = url_host(word_after(m.line, "repository '"));
  address_in_line(m, f);
  return true;
}

// git: "fatal: Authentication failed for 'https://github.com/…'"
bool authentication_failed(const Match& m, NetworkFailure& f) {
  f.status = 401;
  f.host = url_host(word_after(m.line, "for '"));
  return true;
}

// git wanted to ask for a user name: the server asked for one.
bool asked_for_user_name(const Match&, NetworkFailure& f) {
  f.status = 401;
  return true;
}

struct ToolPhrase {
  std::string_view text;  // lower case
  NetworkCause cause;
  Reader read;
};

// In the order they are tried on each line: the first match decides.
constexpr ToolPhrase kToolPhrases[] = {
    {"received http code 407 from proxy", NetworkCause::kProxyAuth, proxy_wants_credentials},
    {"407 proxy authentication required", NetworkCause::kProxyAuth, proxy_wants_credentials},
    {"received http code", NetworkCause::kProxyRefused, proxy_status_after},
    {"could not resolve proxy", NetworkCause::kProxyUnreachable, at_the_proxy},
    {"proxyerror", NetworkCause::kProxyUnreachable, at_the_proxy},
    {"could not resolve host", NetworkCause::kNameNotResolved, host_after_colon},
    {"name or service not known", NetworkCause::kNoSuchHost, as_is},
    {"temporary failure in name resolution", NetworkCause::kNameNotResolved, as_is},
    {"no address associated with hostname", NetworkCause::kNameNotResolved, as_is},
    {"nodename nor servname provided", NetworkCause::kNoSuchHost, as_is},
    {"certificate has expired", NetworkCause::kTlsExpired, as_is},
    {"certificate is not yet valid", NetworkCause::kTlsExpired, as_is},
    {"hostname mismatch", NetworkCause::kTlsName, as_is},
    {"ip address mismatch", NetworkCause::kTlsName, as_is},
    {"no alternative certificate subject name", NetworkCause::kTlsName, as_is},
    {"does not match target host name", NetworkCause::kTlsName, as_is},
    {"wrong version number", NetworkCause::kNoTls, as_is},
    {"certificate_verify_failed", NetworkCause::kTlsUntrusted, as_is},
    {"ssl certificate problem", NetworkCause::kTlsUntrusted, as_is},
    {"server certificate verification failed", NetworkCause::kTlsUntrusted, as_is},
    {"connection refused", NetworkCause::kUnreachable, as_is},
    {"network is unreachable", NetworkCause::kUnreachable, as_is},
    {"no route to host", NetworkCause::kUnreachable, as_is},
    {"failed to connect to", NetworkCause::kUnreachable, host_after_space},
    {"read timed out", NetworkCause::kTimedOut, as_is},
    {"connection timed out", NetworkCause::kTimedOut, as_is},
    {"operation timed out", NetworkCause::kTimedOut, as_is},
    {"operation too slow", NetworkCause::kTimedOut, as_is},
    {"the requested url returned error:", NetworkCause::kHttpStatus, status_after},
    {" client error: ", NetworkCause::kHttpStatus, status_before},
    {" server error: ", NetworkCause::kHttpStatus, status_before},
    {"terminal prompts disabled", NetworkCause::kHttpStatus, asked_for_user_name},
    {"fatal: repository '", NetworkCause::kHttpStatus, repository_not_found},
    {"fatal: authentication failed for '", NetworkCause::kHttpStatus, authentication_failed},
};

NetworkFailure from_tool_line(std::string_view line, std::string_view lower) {
  for (const ToolPhrase& phrase : kToolPhrases) {
    size_t at = lower.find(phrase.text);
    if (at == std::string_view::npos)
      continue;
    NetworkFailure f;
    f.cause = phrase.cause;
    f.host = host_in_tool_line(line);
    const Match match{line, lower, at, line.substr(at + phrase.text.size())};
    if (phrase.read(match, f))
      return f;
  }
  return {};
}

}  // namespace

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

NetworkFailure explain_network_failure(CommandResult& failed) {
  NetworkFailure cause = diagnose_tool_output(failed.stdout_text);
  if (!cause)
    return cause;
  failed.stderr_text = network_failure_text(cause);
  failed.hint = network_failure_hint(cause);
  return cause;
}

}  // namespace corvane
