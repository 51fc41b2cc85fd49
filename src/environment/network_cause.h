// Why a tool could not get what it asked the network for, as a value: the cause, the host, the
// status and what else the words for it need. It is read from the tools' exit codes and lines
// (curl_failure.h, the installer's tool readers) and put into words once (network_failure_text.h).
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

enum class NetworkCause {
  kNone,             // nothing the tool said points at the network
  kNameNotResolved,  // no name server answered, or there is no network at all
  kNoSuchHost,       // a name server answered that the name does not exist
  kUnreachable,      // the connection was refused, or no route leads there
  kTimedOut,         // no answer, or too little, within the limits
  kHttpStatus,       // the server answered with an error status
  kCutShort,         // the answer broke off before its end
  kTlsUntrusted,     // the server's certificate is not trusted here
  kTlsName,          // the certificate is for another name than the host's
  kTlsExpired,       // the certificate has expired or is not yet valid
  kNoTls,            // an https address answered without TLS
  kProxyUnreachable,
  kProxyTimedOut,     // the proxy took the connection and never answered
  kProxyAuth,         // the proxy wants a user name and password, and none were given
  kProxyAuthRefused,  // the proxy refused the user name and password it was given
  kProxyRefused,      // the proxy will not connect to the server
  kWebPage,           // an HTML page came back where the archive should be
  kTooLarge,          // more bytes than the download may have
  kRedirectLoop,      // the redirects led round in a circle
  kInsecureRedirect,  // a redirect led off https
  kDeadline,          // the whole download took longer than it may
};

// Where the proxy in use was taken from.
struct ProxySource {
  // The environment variable that named it (`https_proxy`, ...); empty when the proxy came from
  // the desktop's settings, or when no proxy was in use.
  std::string variable;
  bool from_desktop = false;
};

struct NetworkFailure {
  NetworkCause cause = NetworkCause::kNone;
  // The server, or for the proxy causes the proxy, as an origin without credentials; empty when
  // the tool did not name it.
  std::string host;
  int status = 0;                 // the HTTP status that was answered, when one was
  std::string address;            // what was asked for
  std::uint64_t limit_bytes = 0;  // kTooLarge: the cap
  // kTlsName: the names the certificate is for, when the tool told them; kTlsExpired: this
  // computer's date and time.
  std::string detail;
  ProxySource proxy;         // the proxy causes: where the proxy was taken from
  std::string redirect_to;   // kInsecureRedirect: the address it led to
  int percent_arrived = -1;  // kDeadline: the share that arrived, when it is known
  int limit_seconds = 0;     // kDeadline: how long the whole download may take

  explicit operator bool() const { return cause != NetworkCause::kNone; }
  // The way to the host itself failed, so nothing else that needs the host can do better: no
  // second download and no git clone are tried.
  bool ends_install() const;
  // One of the causes that tells about the proxy rather than the server.
  bool is_proxy_cause() const;
};

}  // namespace corvane
