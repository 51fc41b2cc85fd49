// The installed `cvn`: found and answering its version, found but not running, or not there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "environment/tool_env.h"

namespace corvane {

enum class CliState { kAbsent, kInstalled, kBroken };

// "absent", "installed" or "broken", as the report names the state.
std::string_view cli_state_name(CliState state);

// Why a found `cvn` does not run.
enum class BrokenCause {
  kInterpreterMissing,  // its #! interpreter, or the file our link leads to, is gone
  kTraceback,           // it fails with a Python traceback
  kSignal,              // a signal ended it
  kNoAnswer,            // it ran past the probe time limit
  kCannotStart,         // it could not be started for another reason
  kExitStatus,          // it exited non-zero without a version line
  kNoVersion,           // it exited 0 but answered no version line
};

// The cause's stable name in the report: "interpreter-missing", "traceback", "no-answer", ...
std::string_view broken_cause_name(BrokenCause cause);

struct BrokenCli {
  BrokenCause cause;
  Failure failure;  // `detail`: its first error line, as the report shows it
};

struct InstalledCli {
  std::optional<std::string> path;
  std::optional<std::string> version;  // the version line it answered; only when it runs
  std::optional<Failure> failure;      // how `cvn --version` failed (see probe_failure)
  std::optional<BrokenCli> broken;     // why a found `cvn` does not run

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
