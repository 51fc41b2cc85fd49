#include "lib/command_line.h"

#include <string_view>

namespace corvane {
namespace {

std::string usage(bool automation_available) {
  std::string text = std::string("Usage: ") + kProgramName + " [--help | --version]\n" +
                     "Sets this computer up for Corvane: checks Python and pipx, installs the cvn\n"
                     "command-line tool, creates a project and drafts its first specs.\n"
                     "\n"
                     "  --help       print this help and exit\n"
                     "  --version    print the version and exit\n";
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
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      show_version = true;
    } else if (arg == "--automation" && automation_available) {
      automation = true;
    } else {
      const bool option = arg.size() > 1 && arg.front() == '-';
      std::string line = std::string(kProgramName) + ": " +
                         (option ? "unknown option '" : "unexpected argument '") +
                         std::string(arg) + "' (see '" + kProgramName + " --help')";
      return CommandLine{CommandLine::Action::Error, false, std::move(line)};
    }
  }
  if (help)
    return CommandLine{CommandLine::Action::Help, false, usage(automation_available)};
  if (show_version)
    return CommandLine{CommandLine::Action::Version, false,
                       std::string(kProgramName) + " " + version + "\n"};
  return CommandLine{CommandLine::Action::Run, automation, {}};
}

}  // namespace corvane
