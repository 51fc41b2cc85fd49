#include "environment/network_cause.h"

namespace corvane {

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

bool NetworkFailure::is_proxy_cause() const {
  switch (cause) {
    case NetworkCause::kProxyUnreachable:
    case NetworkCause::kProxyTimedOut:
    case NetworkCause::kProxyAuth:
    case NetworkCause::kProxyAuthRefused:
    case NetworkCause::kProxyRefused:
      return true;
    default:
      return false;
  }
}

}  // namespace corvane
