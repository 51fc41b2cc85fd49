// Why a tool could not get what it asked the network for, read from the tool's own exit code
// and words, and what the user is told about it: the host, the status, the cause in plain words
// and what to do next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "support/environ.h"

namespace corvane {

enum class NetworkCause {
  kNone,             // nothing the tool said points at the network
  kNameNotResolved,  // no name server, or no network at all
  kUnreachable,      // the connection was refused, or no route leads there
  kTimedOut,         // no answer, or too little, within the limits
  kHttpStatus,       // the server answered with an error status
  kCutShort,         // the answer broke off before its end
  kTls,              // the server's certificate is not trusted here
  kProxyUnreachable,
  kProxyAuth,     // the proxy wants a user name and password
  kProxyRefused,  // the proxy will not connect to the server
  kWebPage,       // an HTML page came back where the archive should be
  kTooLarge,      // more bytes than any source of the CLI could have
};

struct NetworkFailure {
  NetworkCause cause = NetworkCause::kNone;
  std::string host;               // the server, or for the proxy causes the proxy, as an origin
  int status = 0;                 // the HTTP status that was answered, when one was
  std::string address;            // what was asked for
  std::uint64_t limit_bytes = 0;  // kTooLarge: the cap

  explicit operator bool() const { return cause != NetworkCause::kNone; }
  // The way to the host itself failed, so nothing else that needs the host can do better: no
  // second download and no git clone are tried.
  bool ends_install() const;
};

// What curl's --write-out adds to its output: the status, the proxy's answer to CONNECT and the
// address after redirects.
struct CurlReport {
  int http_code = 0;
  int connect_code = 0;
  std::string effective_url;
};

// The --write-out format that curl_report_line() reads back.
std::string curl_report_format();
// The report in a line that curl_report_format() made; nothing for any other line.
std::optional<CurlReport> curl_report_line(std::string_view line);

// The proxy that `env` gives a child for `url` (https_proxy, http_proxy, all_proxy in either
// case as curl reads them, unless no_proxy names the host); nothing for a direct connection.
std::optional<std::string> proxy_for_url(std::string_view url, const EnvBlock& env);

// curl's failure from its exit code, its report and its output; `proxy` is the one it used.
NetworkFailure diagnose_curl(int exit_code, const CurlReport& report, std::string_view output,
                             std::string_view url, const std::optional<std::string>& proxy);

// Python code (imports and `cause_of(exception)`) for the programs the install runs with the
// interpreter: a failure line "network failure (CAUSE): DETAIL", CAUSE from cause_of, is what
// diagnose_python_failure reads back.
extern const char* const kPythonNetworkCauses;

// The failure line of such a program, for `url` asked through `proxy`.
NetworkFailure diagnose_python_failure(std::string_view output, std::string_view url,
                                       const std::optional<std::string>& proxy);

// What the output of git, pip or pipx says about the network, by their own lines.
NetworkFailure diagnose_tool_output(std::string_view output);

// When the output of a failed run of git, pip or pipx tells a network cause, puts what happened
// in its stderr and what to do in its hint; false when it tells none.
bool explain_network_failure(CommandResult& failed);

// What happened, in one sentence that names the host (and the status).
std::string network_failure_text(const NetworkFailure& failure);
// What to do next.
std::string network_failure_hint(const NetworkFailure& failure);

}  // namespace corvane
