// The network causes of the programs the install runs with the interpreter (the archive's
// download, the package index check): Python code that names the cause of an exception in one
// failure line, and the reader of that line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "environment/network_cause.h"
#include "environment/proxy_variables.h"

namespace corvane {

// Python code to put before such a program: imports, USER_AGENT, `cause_of(exception)` and
// `failure_line(exception, url)`. A program prints failure_line(e, url), or for a cause of its
// own "network failure (CAUSE): DETAIL", as its one failure line.
extern const std::string kPythonNetworkCauses;

// A failure line, read: "network failure (proxy-refused 403): Tunnel connection failed: 403".
struct PythonCauseLine {
  std::string cause;   // "proxy-refused"
  int status = 0;      // 403; 0 when the line gives none
  std::string detail;  // what follows the colon
};

// The last failure line in `output`; nothing when there is none.
std::optional<PythonCauseLine> python_cause_line(std::string_view output);

// The failure such a line names, for `url` asked through `proxy`.
NetworkFailure diagnose_python_failure(std::string_view output, std::string_view url,
                                       const std::optional<ProxyChoice>& proxy);

}  // namespace corvane
