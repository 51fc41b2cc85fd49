// The program's command line: --help, --version and, in test builds, --automation. Decided
// before anything opens a display, so the informational options work anywhere.
#pragma once

#include <string>

namespace corvane {

// The name the program is installed and documented under.
inline constexpr const char* kProgramName = "corvane-setup";

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  bool automation = false;
  std::string text;  // Help/Version: the stdout text; Error: the one stderr line
};

// An unknown option or argument anywhere makes the whole line an error; otherwise --help wins
// over --version, and both over running.
CommandLine parse_command_line(int argc, const char* const* argv, bool automation_available,
                               const std::string& version);

}  // namespace corvane
