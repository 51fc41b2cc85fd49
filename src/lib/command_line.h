// The program's command line: --help, --version, --check [--json], --install [PATH], --repair,
// --uninstall and, in test builds, --automation. Decided before anything opens a display, so the
// options that answer in the terminal work anywhere.
#pragma once

#include <optional>
#include <string>

namespace corvane {

// The name the program is installed and documented under.
inline constexpr const char* kProgramName = "corvane-setup";

struct CommandLine {
  enum class Action { Run, Help, Version, Check, Install, Repair, Uninstall, Error };
  Action action = Action::Run;
  bool automation = false;
  bool json = false;  // Check: the answer as one JSON object instead of the text report
  std::string text;   // Help/Version: the stdout text; Error: the one stderr line
  std::optional<std::string> source;  // Install: the local source to install from
};

// An unknown option or argument anywhere makes the whole line an error, as does --json without
// --check; otherwise --help wins over --version, both over --check, and all over running.
CommandLine parse_command_line(int argc, const char* const* argv, bool automation_available,
                               const std::string& version);

}  // namespace corvane
