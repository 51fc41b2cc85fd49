// The answer of an install (install_cli, a repair, the terminal's --install): the command's
// record and how the install ended, as values the page and scripts choose by.
#pragma once

#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/records.h"

namespace corvane {

enum class InstallOutcome { kInstalled, kFailed, kCancelled };

// "installed", "failed", "cancelled".
std::string_view outcome_id(InstallOutcome outcome);

struct InstallResult {
  CommandResult result;
  InstallOutcome outcome = InstallOutcome::kFailed;
  // Why it did not install: the first failing step's kind and stable cause ("offline",
  // "http-404", "source-not-cli", "build-failed", "cancelled", ...).
  Failure failure;

  static InstallResult installed(CommandResult result);
  // `why` must carry its cause.
  static InstallResult failed(Failure why, CommandResult result);

  bool ok() const { return outcome == InstallOutcome::kInstalled; }
  // The record's keys, then `outcome` and `cause` (null once installed).
  OrderedJson to_json() const;
};

}  // namespace corvane
