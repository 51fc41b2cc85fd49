/*
 * Packs a problem enum into a Failure's integer code, then turns that code back into words. Both
 * enums count from 0, so a Failure must go to the text function of its own pair: code 0 is a
 * refused scheme in one and a missing command handler in the other.
 */
#include "shell/shell_failure.h"

#include <utility>

#include "support/process.h"

namespace corvane {

Failure shell_failure(ShellProblem problem, std::string detail) {
  // A problem added to the enum counts as kTool unless it is also named here.
  const bool refusal =
      problem == ShellProblem::kSchemeNotAllowed || problem == ShellProblem::kNotAnAddress;
  return Failure::of(refusal ? FailureKind::kInvalid : FailureKind::kTool, std::move(detail),
                     static_cast<int>(problem));
}

std::string shell_failure_text(const Failure& failure) {
  // Must come before the switch, because a kSpawn code is an errno: ENOENT, 2 on Linux and macOS,
  // would read as kNothingOpened.
  if (failure.is(FailureKind::kSpawn))
    return "Failed to start `" + failure.detail + "`: " + os_error_text(failure.code);
  switch (static_cast<ShellProblem>(failure.code)) {
    case ShellProblem::kSchemeNotAllowed:
      return "URL scheme not allowed: " + failure.detail;
    case ShellProblem::kNotAnAddress:
      return "Not a valid address: " + failure.detail;
    case ShellProblem::kNothingOpened:
      return "No application opened " + failure.detail;
    case ShellProblem::kNoClipboard:
      return "No clipboard is available.";
    case ShellProblem::kClipboardRefused:
      return "The clipboard did not take the text.";
  }
  // Reached only by a code that matches no enumerator.
  return "The operation failed.";
}

Failure start_failure(StartProblem problem, std::string detail) {
  return Failure::of(FailureKind::kInvalid, std::move(detail), static_cast<int>(problem));
}

std::string start_failure_text(const Failure& failure) {
  const std::string start = "Failed to setup app: ";
  const std::string hook = start + "error encountered during setup hook: ";
  switch (static_cast<StartProblem>(failure.code)) {
    case StartProblem::kNoCommandHandler:
      return start + "no command handler registered";
    case StartProblem::kNoDisplay:
      return start + "cannot open a display";
    case StartProblem::kEntryPageNotAddress:
      return start + "the entry page " + failure.detail + " is not an address";
    case StartProblem::kMenuBar:
      return hook + failure.detail;
    case StartProblem::kNoMenuBar:
      return hook + "this platform has no application menu bar";
  }
  // An unmatched code still shows its detail, unlike the fallback in shell_failure_text.
  return start + failure.detail;
}

}  // namespace corvane
