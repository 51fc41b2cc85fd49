/*
 * Pairs a command's record with an outcome and a cause so that the three agree, and writes them
 * out as one JSON object.
 */
#include "installer/install_result.h"

#include <cassert>
#include <utility>

namespace corvane {

std::string_view outcome_id(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::kInstalled:
      return "installed";
    case InstallOutcome::kFailed:
      return "failed";
    case InstallOutcome::kCancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enum, which then reads as a failure.
  return "failed";
}

InstallResult InstallResult::installed(CommandResult result) {
  result.ok = true;
  return InstallResult{std::move(result), InstallOutcome::kInstalled, {}};
}

InstallResult InstallResult::failed(Failure why, CommandResult result) {
  assert(!why.cause.empty());
  // Overrides whatever the record said, so `ok` cannot contradict the outcome.
  result.ok = false;
  // The failure's kind alone decides between cancelled and failed; the cause text plays no part.
  const InstallOutcome outcome =
      why.is(FailureKind::kCancelled) ? InstallOutcome::kCancelled : InstallOutcome::kFailed;
  return InstallResult{std::move(result), outcome, std::move(why)};
}

OrderedJson InstallResult::to_json() const {
  OrderedJson j = result.to_json();
  j["outcome"] = std::string(outcome_id(outcome));
  j["cause"] = ok() ? OrderedJson(nullptr) : OrderedJson(failure.cause);
  return j;
}

}  // namespace corvane
