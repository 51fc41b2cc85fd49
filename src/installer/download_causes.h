// What the end of the archive's download says that only this download asks its tools for: a
// redirect off https that was refused, a loop of redirects, the whole-download deadline with the
// share that had arrived. Every other cause is the tools' own (curl_failure.h,
// python_network_cause.h).
#pragma once

#include <string_view>

#include "environment/curl_failure.h"
#include "environment/network_cause.h"

namespace corvane {

// A failure of the download of `url` that names its host.
NetworkFailure download_failure(NetworkCause cause, std::string_view url);

// The deadline of `deadline_seconds` ended the download with `percent` of it there (-1: the size
// was never announced).
NetworkFailure deadline_failure(std::string_view url, int percent, int deadline_seconds);

// curl told not to leave https (--proto-redir) ends with exit code 1 and a 3xx report whose
// address is where it was sent; too many redirects with 47; its --max-time with 28 and "with X
// out of Y bytes received". kNone for any other end.
NetworkFailure curl_download_cause(const CurlRun& run, int deadline_seconds);

// The Python download's own failure lines: "network failure (insecure-redirect): HOST ADDRESS",
// "(redirect-loop): HOST", "(deadline): GOT of TOTAL bytes". kNone for any other line.
NetworkFailure python_download_cause(std::string_view output, std::string_view url,
                                     int deadline_seconds);

}  // namespace corvane
