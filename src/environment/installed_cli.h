// The installed `cvn`: found and answering its version, found but not running, or not there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "environment/tool_env.h"

namespace corvane {

enum class CliState { kAbsent, kInstalled, kBroken };

// Stable names of why a found `cvn` does not run (the Failure's `cause`).
namespace broken_cause {
inline constexpr std::string_view kInterpreterMissing = "interpreter-missing";
inline constexpr std::string_view kTraceback = "traceback";
inline constexpr std::string_view kSignal = "signal";
inline constexpr std::string_view kNoAnswer = "no-answer";
inline constexpr std::string_view kCannotStart = "cannot-start";
inline constexpr std::string_view kExitStatus = "exit-status";
inline constexpr std::string_view kNoVersion = "no-version";
}  // namespace broken_cause

struct InstalledCli {
  std::optional<std::string> path;
  std::optional<std::string> version;  // the version line it answered; only when it runs
  std::optional<std::string> failure;  // how `cvn --version` failed, for the details
  // Why a found `cvn` does not run: `detail` is its first error line, `cause` one of the above.
  std::optional<Failure> broken;

  CliState state() const {
    return !path ? CliState::kAbsent : broken ? CliState::kBroken : CliState::kInstalled;
  }
};

// Whether `line` reads as a program's version line: "cvn 0.4.2", "0.4.2", "corvane-cli v0.5.0".
bool is_version_line(std::string_view line);

// `cvn` on the augmented search path (or a link of ours left pointing nowhere) and whether its
// --version answers a version line. A non-zero exit that still prints a version line on stderr
// counts as an answer; any other failure, or an answer that is not a version line, is a `cvn`
// that does not run.
InstalledCli probe_installed_cli(const ToolEnv& env);

}  // namespace corvane
