// Why curl could not download, from its exit code, its error line and what its --write-out
// report says; used by the install's download and the latest-version check alike.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "environment/network_cause.h"
#include "environment/proxy_variables.h"

namespace corvane {

// What curl's --write-out adds to its output: the status, the proxy's answer to CONNECT and the
// address after redirects.
struct CurlReport {
  int http_code = 0;
  int connect_code = 0;
  std::string effective_url;
  // The answer's Via header: a proxy adds it to what it passes on, never to its own answers.
  std::string via;
};

// The --write-out format that curl_report_line() reads back.
std::string curl_report_format();
// The report in a line that curl_report_format() made; nothing for any other line.
std::optional<CurlReport> curl_report_line(std::string_view line);

// What a curl run left to read its failure by.
struct CurlRun {
  int exit_code = 0;
  CurlReport report;
  std::string_view output;           // its error lines ("curl: (60) SSL certificate problem: …")
  std::string_view url;              // what was asked for
  std::optional<ProxyChoice> proxy;  // the proxy it went through
  std::time_t now = 0;               // this computer's clock, for a certificate out of its dates
};

// What curl may speak for `url`, as the value of --proto and --proto-redir: a download that
// starts on https stays there, since a redirect to http, ftp: or file: could hand anyone on the
// way what is then run; plain http (loopback tests) may move on to https.
std::string curl_protocols(std::string_view url);

// curl's failure; kNone for an exit code that is not about the network.
NetworkFailure diagnose_curl(const CurlRun& run);

class ToolEnv;

// For a certificate made out to another name, asks the server once more (curl, 5 s, its
// certificate chain only) which names it is for, so the words can say them.
void name_the_certificate(NetworkFailure& failure, const ToolEnv& env);

// The moment `now` as a date and time shown to the user ("2027-01-04 06:43 UTC").
std::string shown_clock(std::time_t now);

}  // namespace corvane
