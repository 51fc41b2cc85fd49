#include "installer/download_causes.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "installer/python_network_cause.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// The percent that `got` is of `total`, or -1 when the size was never announced.
int share_of(std::uint64_t got, std::uint64_t total) {
  if (total == 0)
    return -1;
  return static_cast<int>(std::min<std::uint64_t>(got, total) * 100 / total);
}

std::optional<std::uint64_t> count(const std::string& word) {
  std::uint64_t value = 0;
  const char* end = word.data() + word.size();
  auto [stop, problem] = std::from_chars(word.data(), end, value);
  if (word.empty() || problem != std::errc() || stop != end)
    return std::nullopt;
  return value;
}

// The share in "85 out of 100 bytes" or "85 of 100 bytes" (the words after `lead` in `text`), -1
// for "85 bytes"; nothing when nothing at all arrived or the words are not there.
std::optional<int> share_after(std::string_view text, std::string_view lead) {
  const size_t at = text.find(lead);
  if (at == std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> words = split_whitespace(text.substr(at + lead.size()));
  if (words.size() >= 2 && words[1] == "out")
    words.erase(words.begin() + 1);
  const std::optional<std::uint64_t> got = words.empty() ? std::nullopt : count(words[0]);
  if (!got || *got == 0)
    return std::nullopt;
  if (words.size() >= 3 && words[1] == "of") {
    if (auto total = count(words[2]))
      return share_of(*got, *total);
  }
  return -1;
}

}  // namespace

NetworkFailure download_failure(NetworkCause cause, std::string_view url) {
  NetworkFailure failure;
  failure.cause = cause;
  failure.host = url_host(url);
  failure.address = std::string(url);
  return failure;
}

NetworkFailure deadline_failure(std::string_view url, int percent, int deadline_seconds) {
  NetworkFailure failure = download_failure(NetworkCause::kDeadline, url);
  failure.percent_arrived = percent;
  failure.limit_seconds = deadline_seconds;
  return failure;
}

NetworkFailure curl_download_cause(const CurlRun& run, int deadline_seconds) {
  constexpr int kTimedOut = 28;
  const int exit_code = run.exit_code;
  const std::string_view url = run.url;
  const std::string_view output = run.output;
  // "Operation timed out after 300001 milliseconds with 85 out of 100 bytes received"; with
  // nothing received it is a server that did not answer, which is curl's own cause.
  if (exit_code == kTimedOut && contains(output, "Operation timed out after ")) {
    if (auto share = share_after(output, " milliseconds with "))
      return deadline_failure(url, *share, deadline_seconds);
  }
  return {};
}

NetworkFailure python_download_cause(std::string_view output, std::string_view url,
                                     int deadline_seconds) {
  const std::optional<PythonCauseLine> line = python_cause_line(output);
  if (!line)
    return {};
  if (line->cause == "redirect-loop")
    return download_failure(NetworkCause::kRedirectLoop, url);
  if (line->cause == "insecure-redirect") {
    // "HOST ADDRESS": the host that answered with the redirect, and where it led.
    NetworkFailure failure = download_failure(NetworkCause::kInsecureRedirect, url);
    const std::string_view words = line->detail;
    const size_t space = words.find(' ');
    if (space != std::string_view::npos && space > 0) {
      failure.host = std::string(words.substr(0, space));
      failure.redirect_to = hide_credentials(words.substr(space + 1));
    } else {
      failure.redirect_to = hide_credentials(words);
    }
    return failure;
  }
  if (line->cause == "deadline") {
    return deadline_failure(url, share_after(line->detail, "").value_or(-1), deadline_seconds);
  }
  return {};
}

}  // namespace corvane
