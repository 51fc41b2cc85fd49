#include "installer/failure_cause.h"

namespace corvane {

std::string network_cause_id(const NetworkFailure& failure) {
  switch (failure.cause) {
    case NetworkCause::kNone:
      return "";
    case NetworkCause::kNameNotResolved:
      return "offline";
    case NetworkCause::kUnreachable:
      return "unreachable";
    case NetworkCause::kTimedOut:
      return "timed-out";
    case NetworkCause::kHttpStatus:
      return "http-" + std::to_string(failure.status);
    case NetworkCause::kCutShort:
      return "cut-short";
    case NetworkCause::kTls:
      return "tls-untrusted";
    case NetworkCause::kProxyUnreachable:
      return "proxy-unreachable";
    case NetworkCause::kProxyAuth:
      return "proxy-auth";
    case NetworkCause::kProxyRefused:
      return "proxy-refused";
    case NetworkCause::kWebPage:
      return "web-page";
    case NetworkCause::kTooLarge:
      return "too-large";
  }
  return "";
}

Failure network_failure_of(const NetworkFailure& failure) {
  return Failure::of(FailureKind::kNetwork, failure.host, failure.status)
      .because(network_cause_id(failure));
}

}  // namespace corvane
