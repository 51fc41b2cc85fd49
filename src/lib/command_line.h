// The program's command line: --help, --version, --check [--json], --install [PATH], --repair,
// --uninstall and, in test builds, --automation. Decided before anything opens a display, so the
// options that answer in the terminal work anywhere.
#pragma once

#include <optional>
#include <string>

#include "core/expected.h"

namespace corvane {

// The name the program is installed and documented under.
inline constexpr const char* kProgramName = "corvane-setup";

struct CommandLine {
  enum class Action { Run, Help, Version, Check, Install, Repair, Uninstall };
  Action action = Action::Run;
  bool automation = false;
  bool json = false;  // Check: the answer as one JSON object instead of the text report
  std::string text;   // Help/Version: the stdout text
  std::optional<std::string> source;  // Install: the local source to install from
};

// Why a command line is refused: a Failure of kind kInvalid whose `detail` is the argument
// concerned and whose `code` is one of these.
enum class CommandLineProblem {
  kUnknownOption,       // "-x", "--bogus"
  kUnexpectedArgument,  // a word that is no option
  kTwoActions,          // two of --install, --repair, --uninstall
  kCheckWithAction,     // --check or --json beside one of them
  kJsonWithoutCheck,
};

// The one stderr line for a refused command line, e.g. "corvane-setup: unknown option '--bogus'
// (see 'corvane-setup --help')".
std::string command_line_failure_text(const Failure& failure);

// An unknown option or argument anywhere refuses the whole line, as does --json without
// --check; otherwise --help wins over --version, both over --check, and all over running.
Expected<CommandLine> parse_command_line(int argc, const char* const* argv,
                                         bool automation_available, const std::string& version);

}  // namespace corvane
