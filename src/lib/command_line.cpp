/*
 * Turns the argument list into one CommandLine value and prints nothing itself; the caller acts on
 * the action and writes the text. Parsing collects flags over the whole line, then checks how they
 * combine, then picks one action by precedence, so the order of accepted options does not matter.
 */
#include "lib/command_line.h"

#include <string_view>

namespace corvane {
namespace {

std::string usage(bool automation_available) {
  std::string text = std::string("Usage: ") + kProgramName +
                     " [--help | --version | --check [--json]]\n" +
                     "Sets this computer up for Corvane: checks Python and pipx, installs the cvn\n"
                     "command-line tool, creates a project and drafts its first specs.\n"
                     "\n"
                     "  --help       print this help and exit\n"
                     "  --version    print the version and exit\n"
                     "  --check      check the prerequisites without opening a window: one line\n"
                     "               per row (Python 3.11+, pipx, cvn) marked with a tick or a\n"
                     "               cross, and under it every interpreter looked at and why it\n"
                     "               was chosen or passed over. Exit status 0 when the machine is\n"
                     "               ready (Python 3.11+ usable, the current cvn installed), 1\n"
                     "               when it is not\n"
                     "  --json       with --check: print the check as one JSON object\n";
  // Listed under the same condition that makes the parser accept it, so the help never offers an
  // option that is then refused.
  if (automation_available)
    text += "  --automation let a WebDriver session drive the window (test builds)\n";
  text += "\nWithout options it opens the setup window.\n";
  return text;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, bool automation_available,
                               const std::string& version) {
  bool help = false;
  bool show_version = false;
  bool automation = false;
  bool check = false;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      show_version = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--automation" && automation_available) {
      automation = true;
    } else {
      // Also reached by --automation when it is not available. "-x" is reported as an unknown
      // option, while a lone "-" or an empty argument is an unexpected one. The first bad argument
      // ends parsing, so "--help foo" is an error and prints no help.
      const bool option = arg.size() > 1 && arg.front() == '-';
      std::string line = std::string(kProgramName) + ": " +
                         (option ? "unknown option '" : "unexpected argument '") +
                         std::string(arg) + "' (see '" + kProgramName + " --help')";
      return CommandLine{CommandLine::Action::Error, false, false, std::move(line)};
    }
  }
  // Tested before the precedence below: "--json --help" is an error, while "--json --check --help"
  // prints the help.
  if (json && !check) {
    return CommandLine{CommandLine::Action::Error, false, false,
                       std::string(kProgramName) + ": '--json' goes with '--check' (see '" +
                           kProgramName + " --help')"};
  }
  if (help)
    return CommandLine{CommandLine::Action::Help, false, false, usage(automation_available)};
  if (show_version)
    return CommandLine{CommandLine::Action::Version, false, false,
                       std::string(kProgramName) + " " + version + "\n"};
  if (check)
    return CommandLine{CommandLine::Action::Check, false, json, {}};
  // The only result that carries the automation flag; next to --help, --version or --check it is
  // accepted and dropped.
  return CommandLine{CommandLine::Action::Run, automation, false, {}};
}

}  // namespace corvane
