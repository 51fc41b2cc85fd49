/*
 * Turns a network diagnosis into the failure that an install answers with, its cause looked up by
 * a plain switch.
 */
#include "installer/failure_cause.h"

namespace corvane {

// answer_failed() tests for causes such as "no-build-backend" before it looks at the network kind,
// so an identifier here must not match one of those.
std::string network_cause_id(const NetworkFailure& failure) {
  switch (failure.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "offline";
    case NetworkCause::kNoSuchHost:
      return "nxdomain";
    case NetworkCause::kUnreachable:
      return "unreachable";
    case NetworkCause::kTimedOut:
      return "timed-out";
    case NetworkCause::kHttpStatus:
      // The one identifier made from data: status 503 gives "http-503".
      return "http-" + std::to_string(failure.status);
    case NetworkCause::kCutShort:
      return "cut-short";
    case NetworkCause::kTlsUntrusted:
      return "tls-untrusted";
    case NetworkCause::kTlsName:
      return "tls-name";
    case NetworkCause::kTlsExpired:
      return "tls-expired";
    case NetworkCause::kNoTls:
      return "no-tls";
    case NetworkCause::kProxyUnreachable:
      return "proxy-unreachable";
    case NetworkCause::kProxyTimedOut:
      return "proxy-timed-out";
    case NetworkCause::kProxyAuth:
      return "proxy-auth";
    case NetworkCause::kProxyAuthRefused:
      return "proxy-auth-refused";
    case NetworkCause::kProxyRefused:
      return "proxy-refused";
    case NetworkCause::kWebPage:
      return "web-page";
    case NetworkCause::kTooLarge:
      return "too-large";
    case NetworkCause::kRedirectLoop:
      return "redirect-loop";
    case NetworkCause::kInsecureRedirect:
      return "insecure-redirect";
    case NetworkCause::kDeadline:
      return "deadline";
  }
  // Reached only by a value outside the cases above; with no default case, compilers can warn when
  // a new enumerator is not handled.
  return "";
}

Failure network_failure_of(const NetworkFailure& failure) {
  return Failure::of(FailureKind::kNetwork, failure.host, failure.status)
      .because(network_cause_id(failure));
}

}  // namespace corvane
