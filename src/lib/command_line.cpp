/*
 * Turns the argument list into one decision, or into a refusal that can be put into words. A
 * single pass over the arguments only gathers what was asked for; the checks after it refuse bad
 * combinations, and the order of the returns then settles which request wins. A refusal travels as
 * a Failure carrying a problem code and the argument concerned, which is later turned into one
 * line of text. Nothing here prints or exits, so both are left to the caller.
 */
#include "lib/command_line.h"

#include <string_view>

namespace corvane {
namespace {

std::string usage(bool automation_available) {
  std::string text =
      std::string("Usage: ") + kProgramName +
      " [--help | --version | --check [--json] | --install [PATH] | --repair |\n" +
      "                     --uninstall]\n" +
      "Sets this computer up for Corvane: checks Python and pipx, installs the cvn\n"
      "command-line tool, creates a project and drafts its first specs.\n"
      "\n"
      "  --help       print this help and exit\n"
      "  --version    print the version and exit\n"
      "  --check      check the prerequisites without opening a window: one line\n"
      "               per row (Python 3.11+, pipx, cvn) marked \u2713 (fine), !\n"
      "               (works, with a warning) or \u2717 (broken or missing), each !\n"
      "               and \u2717 followed by the command to run next; under it every\n"
      "               interpreter looked at and why it was chosen or passed over.\n"
      "               Exit status 0 when the machine is ready (Python 3.11+\n"
      "               usable, a cvn that runs; warnings allowed), 1 when it is not\n"
      "  --json       with --check: print the check as one JSON object\n"
      "  --install [PATH]\n"
      "               install or upgrade cvn without a window; from the source\n"
      "               archive, wheel or folder PATH when given\n"
      "  --repair     reinstall cvn in place (one that no longer runs)\n"
      "  --uninstall  remove what Corvane Setup installed: pipx's corvane-cli, its\n"
      "               private virtual environment and link, the PATH block\n"
      "  The install commands exit 0 on success, 1 on failure and 130 when\n"
      "  stopped with Ctrl-C; a wrong option exits 2.\n";
  if (automation_available)
    text += "  --automation let a WebDriver session drive the window (test builds)\n";
  text += "\nWithout options it opens the setup window.\n";
  return text;
}

// The problem is stored as a plain int and cast back in command_line_failure_text, so both ends
// must use the same enum.
Failure refused(CommandLineProblem problem, std::string_view arg) {
  return Failure::of(FailureKind::kInvalid, std::string(arg), static_cast<int>(problem));
}

}  // namespace

std::string command_line_failure_text(const Failure& failure) {
  const std::string see = std::string(" (see '") + kProgramName + " --help')";
  const std::string head = std::string(kProgramName) + ": ";
  const std::string& arg = failure.detail;
  switch (static_cast<CommandLineProblem>(failure.code)) {
    case CommandLineProblem::kUnknownOption:
      return head + "unknown option '" + arg + "'" + see;
    case CommandLineProblem::kUnexpectedArgument:
      return head + "unexpected argument '" + arg + "'" + see;
    case CommandLineProblem::kTwoActions:
      return head + "'" + arg + "' goes with no other of --install, --repair, --uninstall" + see;
    case CommandLineProblem::kCheckWithAction:
      return head + "'--check' goes with no install option" + see;
    // Leaves the switch for the return below it, which any code without a case also reaches: a new
    // problem needs its own case or it is reported as the --json one.
    case CommandLineProblem::kJsonWithoutCheck:
      break;
  }
  return head + "'--json' goes with '--check'" + see;
}

Expected<CommandLine> parse_command_line(int argc, const char* const* argv,
                                         bool automation_available, const std::string& version) {
  bool help = false;
  bool show_version = false;
  bool automation = false;
  bool check = false;
  bool json = false;
  std::optional<CommandLine::Action> terminal;
  std::optional<std::string> source;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    // Run stands here for "not an install action", and the argument then goes on to the plain
    // options below.
    const auto action = arg == "--install"     ? CommandLine::Action::Install
                        : arg == "--repair"    ? CommandLine::Action::Repair
                        : arg == "--uninstall" ? CommandLine::Action::Uninstall
                                               : CommandLine::Action::Run;
    if (action != CommandLine::Action::Run) {
      // Repeating the same action is accepted; `--install --repair` is refused, naming --repair,
      // the later one.
      if (terminal && *terminal != action)
        return refused(CommandLineProblem::kTwoActions, arg);
      terminal = action;
      // --install takes the source that follows it, when that is no option.
      if (action == CommandLine::Action::Install && i + 1 < argc && argv[i + 1][0] != '-')
        source = argv[++i];
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      show_version = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--json") {
      // Where automation is not available, --automation falls through to the refusal below, like
      // any unknown option.
      json = true;
    } else if (arg == "--automation" && automation_available) {
      automation = true;
    } else {
      // A lone `-` or an empty argument counts as a word, not an option; the size test also keeps
      // front() off an empty view.
      const bool option = arg.size() > 1 && arg.front() == '-';
      return refused(
          option ? CommandLineProblem::kUnknownOption : CommandLineProblem::kUnexpectedArgument,
          arg);
    }
  }
  // Combinations are checked before help is considered, so `--help --install --check` is refused
  // rather than answered with the usage text.
  if (terminal && (check || json))
    return refused(CommandLineProblem::kCheckWithAction, "--check");
  if (json && !check)
    return refused(CommandLineProblem::kJsonWithoutCheck, "--json");
  // From here the first match wins: `--install --help` prints the usage and installs nothing.
  if (help) {
    return CommandLine{CommandLine::Action::Help, false, false, usage(automation_available),
                       std::nullopt};
  }
  if (show_version) {
    return CommandLine{CommandLine::Action::Version, false, false,
                       std::string(kProgramName) + " " + version + "\n", std::nullopt};
  }
  if (check)
    return CommandLine{CommandLine::Action::Check, false, json, {}, std::nullopt};
  // Only --install sets a source and mixed actions were refused above, so for --repair and
  // --uninstall it is empty.
  if (terminal)
    return CommandLine{*terminal, false, false, {}, source};
  // Automation is passed on only here; beside any other action it is accepted but has no effect.
  return CommandLine{CommandLine::Action::Run, automation, false, {}, std::nullopt};
}

}  // namespace corvane
