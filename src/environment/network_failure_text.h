// What the user is told about a network failure: what happened, in one sentence that names the
// host (or the proxy) and the status, and what to do next. The host and the proxy are data of
// the failure; a tool that did not name them is spoken of as "the server" or "the proxy".
#pragma once

#include <string>

#include "environment/network_cause.h"

namespace corvane {

// What happened.
std::string network_failure_text(const NetworkFailure& failure);
// What to do next.
std::string network_failure_hint(const NetworkFailure& failure);

}  // namespace corvane
