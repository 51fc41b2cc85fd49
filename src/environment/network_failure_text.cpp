#include "environment/network_failure_text.h"

#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr const char* kFromAFile =
    "download the CLI's source archive or wheel on another machine and choose “Install from a "
    "file…”";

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

// The server as the failure names it, or "the server".
std::string server(const NetworkFailure& f) {
  return f.host.empty() ? "the server" : f.host;
}

// The proxy as the failure names it: "the proxy http://proxy.corp:3128", or "the proxy".
std::string proxy(const NetworkFailure& f) {
  return f.host.empty() ? "the proxy" : "the proxy " + f.host;
}

// The server the proxy was asked to reach.
std::string target(const NetworkFailure& f) {
  std::string host = url_host(f.address);
  return host.empty() ? "the server" : host;
}

// Where the proxy's user name and password were taken from, without showing them.
std::string credentials_source(const NetworkFailure& f) {
  if (f.proxy.from_desktop)
    return "the desktop's proxy settings";
  if (!f.proxy.variable.empty())
    return "the environment variable " + f.proxy.variable;
  return "the proxy settings";
}

// The same at the start of a sentence: a host keeps its own spelling.
std::string opening_server(const NetworkFailure& f) {
  return f.host.empty() ? "The server" : f.host;
}
std::string opening_proxy(const NetworkFailure& f) {
  return f.host.empty() ? "The proxy" : "The proxy " + f.host;
}

}  // namespace

std::string network_failure_text(const NetworkFailure& f) {
  switch (f.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "The name " + server(f) +
             " could not be resolved: this machine seems to have no network, or no name server.";
    case NetworkCause::kNoSuchHost:
      return opening_server(f) + " does not exist in DNS.";
    case NetworkCause::kUnreachable:
      return "Could not connect to " + server(f) +
             ": the connection was refused, or no network route leads there.";
    case NetworkCause::kTimedOut:
      return (opening_server(f) + " did not answer in time.");
    case NetworkCause::kHttpStatus: {
      std::string text = opening_server(f) + " answered " + status_text(f.status);
      if (!f.address.empty())
        text += " for " + f.address;
      return text + ".";
    }
    case NetworkCause::kCutShort:
      return "The download from " + server(f) +
             " was cut short: the connection closed before all of it arrived.";
    case NetworkCause::kTlsUntrusted:
      return "The secure connection to " + server(f) +
             " failed: its certificate is not trusted on this machine.";
    case NetworkCause::kTlsName:
      return "The secure connection to " + server(f) +
             " failed: the certificate is for another name: " +
             (f.detail.empty() ? "not for " + server(f) : f.detail) + ".";
    case NetworkCause::kTlsExpired:
      return "The secure connection to " + server(f) +
             " failed: its certificate has expired or is not yet valid; check this computer's "
             "date and time: it says " +
             (f.detail.empty() ? std::string("something else") : f.detail) + ".";
    case NetworkCause::kNoTls:
      return "The secure connection to " + server(f) +
             " failed: the server there does not speak TLS (plain HTTP on an https address).";
    case NetworkCause::kProxyUnreachable:
      return "Could not connect to " + proxy(f) + ".";
    case NetworkCause::kProxyTimedOut:
      return (opening_proxy(f) + " did not answer in time.");
    case NetworkCause::kProxyAuth:
      return opening_proxy(f) + " asks for a user name and password (HTTP " +
             std::to_string(f.status) + ").";
    case NetworkCause::kProxyAuthRefused:
      return opening_proxy(f) + " refused the user name and password from " +
             credentials_source(f) + " (HTTP " + std::to_string(f.status) + ").";
    case NetworkCause::kProxyRefused: {
      std::string text = opening_proxy(f) + " refused to connect to " + target(f);
      if (f.status != 0)
        text += " (" + status_text(f.status) + ")";
      return text + ".";
    }
    case NetworkCause::kWebPage:
      return "The server answered with a web page instead of the archive — a captive portal or a "
             "proxy sign-in page?";
    case NetworkCause::kTooLarge: {
      std::string text = "The download from " + server(f) + " was stopped: it is larger than ";
      if (f.limit_bytes >= 1'000'000)
        text += std::to_string(f.limit_bytes / 1'000'000) + " MB";
      else if (f.limit_bytes > 0)
        text += std::to_string(f.limit_bytes / 1024) + " KiB";
      else
        text += "the limit";
      return text + ", far more than the file could be.";
    }
    case NetworkCause::kRedirectLoop:
      return (opening_server(f) + " redirected the download round in a circle.");
    case NetworkCause::kInsecureRedirect:
      return (opening_server(f) + " redirected the download to " + f.redirect_to +
              ", which is not a secure address; nothing was downloaded from it.");
    case NetworkCause::kDeadline: {
      const std::string within =
          f.limit_seconds > 0 ? " in " + std::to_string(f.limit_seconds) + " s" : " in time";
      if (f.percent_arrived >= 0) {
        return "The download from " + server(f) + " was stopped: only " +
               std::to_string(f.percent_arrived) + " % arrived" + within +
               ": the connection is too slow.";
      }
      return "The download from " + server(f) + " was stopped: it did not finish" + within +
             ": the connection is too slow.";
    }
  }
  return "";
}

std::string network_failure_hint(const NetworkFailure& f) {
  switch (f.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "Check the network connection and the proxy settings, then try again. Without a "
             "network, " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kNoSuchHost:
      return "Check the address (the CLI repository setting) for a typing error, or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kUnreachable:
      return "Check the network connection, a firewall and the proxy settings, then try again, "
             "or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kTimedOut:
      return "The network or " + server(f) +
             " is slow or blocked: check the connection and the proxy settings, then try "
             "again, or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kHttpStatus:
      if (f.status == 404 || f.status == 410) {
        return "Nothing is published at " + (f.address.empty() ? server(f) : f.address) +
               ": check the address (the CLI repository setting), or " + kFromAFile + ".";
      }
      if (f.status == 401 || f.status == 403) {
        return (opening_server(f) +
                " does not allow this download from here: try again later or from "
                "another network, or " +
                kFromAFile + ".");
      }
      if (f.status == 429) {
        return (opening_server(f) +
                " is limiting how often it may be asked: wait a few minutes, then try "
                "again.");
      }
      if (f.status >= 500)
        return "The trouble is on " + server(f) + "'s side: try again in a few minutes.";
      return "Try again later, or " + std::string(kFromAFile) + ".";
    case NetworkCause::kCutShort:
      return "Try again; if it keeps happening, the connection or a proxy is breaking downloads "
             "off.";
    case NetworkCause::kTlsUntrusted:
      return "If your organisation inspects secure connections, add its certificate authority to "
             "the system's certificate store, or point SSL_CERT_FILE, CURL_CA_BUNDLE, PIP_CERT, "
             "REQUESTS_CA_BUNDLE and GIT_SSL_CAINFO at a file that holds it, then try again.";
    case NetworkCause::kTlsName:
      return "Check the address (the CLI repository setting); if it is right, something between "
             "this computer and " +
             server(f) + " answers in its place: try again from another network.";
    case NetworkCause::kTlsExpired:
      return "Set this computer's date and time (or turn on setting them automatically), then "
             "try again; if they are right, " +
             server(f) + "'s certificate has run out: try again later.";
    case NetworkCause::kNoTls:
      return "Check the address and its port (the CLI repository setting); if they are right, a "
             "proxy or firewall answers in the server's place: try again from another network.";
    case NetworkCause::kProxyUnreachable:
    case NetworkCause::kProxyTimedOut:
      return "Check the proxy settings (https_proxy and http_proxy, or the desktop's network "
             "settings) and that the proxy is running, then try again.";
    case NetworkCause::kProxyAuth:
      return "Give the proxy your user name and password (http://user:password@host:port in "
             "https_proxy and http_proxy, or the desktop's proxy settings), then try again.";
    case NetworkCause::kProxyAuthRefused:
      return "Correct the user name and password in " + credentials_source(f) +
             " (or ask whoever runs the proxy whether the account works), then try again.";
    case NetworkCause::kProxyRefused:
      return "Ask whoever runs the proxy to allow " + target(f) + ", or try from another network.";
    case NetworkCause::kWebPage:
      return "Open a web browser and sign in to the network (or the proxy), then try again.";
    case NetworkCause::kTooLarge:
      return "Check the address (the CLI repository setting), or " + std::string(kFromAFile) + ".";
    case NetworkCause::kRedirectLoop:
      return "Check the address (the CLI repository setting), or " + std::string(kFromAFile) + ".";
    case NetworkCause::kInsecureRedirect:
      return "Something on the way changes where the download leads: try again from another "
             "network, or " +
             std::string(kFromAFile) + ".";
    case NetworkCause::kDeadline:
      return "Try again on a faster connection, or " + std::string(kFromAFile) + ".";
  }
  return "";
}

}  // namespace corvane
