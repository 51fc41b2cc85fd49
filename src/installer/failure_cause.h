// The stable identifiers that an install's answer carries in `cause`, for the causes that a
// network diagnosis tells. The page and scripts choose by them; they never change their spelling.
#pragma once

#include <string>

#include "core/failure.h"
#include "environment/network_cause.h"

namespace corvane {

// "offline", "unreachable", "timed-out", "http-404", "tls-untrusted", "proxy-auth", ...; empty
// when the diagnosis names no cause.
std::string network_cause_id(const NetworkFailure& failure);

// The diagnosis as a failure of kind kNetwork: its identifier as the cause, the HTTP status as
// the code, the host as the detail.
Failure network_failure_of(const NetworkFailure& failure);

}  // namespace corvane
