// Whether a name server says that a host name does not exist. A tool that could not resolve a
// name says only that; the user needs to know whether the network is missing or the name is.
#pragma once

#include <string>

#include "environment/network_cause.h"
#include "support/settings.h"

namespace corvane {

enum class NameAnswer {
  kExists,      // a name server knows the name
  kNoSuchName,  // a name server answered that there is no such name (NXDOMAIN)
  kNoAnswer,    // no name server answered (none configured, none reachable, or a failure)
};

// Asks the system's name servers for `host` as it is written (no search domains), each once
// with a one-second wait, at most two of them.
NameAnswer ask_name_servers(const std::string& host);

// A name that could not be resolved becomes kNoSuchHost when a name server says it does not
// exist; any other failure stays as it is. A machine without name server settings is not asked.
void tell_missing_name(NetworkFailure& failure, const MachineLayout& layout);

}  // namespace corvane
