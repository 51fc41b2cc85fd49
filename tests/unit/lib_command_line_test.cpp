// The program's options: what each command line decides before anything opens a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/command_line.h"

namespace corvane {
namespace {

using Action = CommandLine::Action;

Expected<CommandLine> parse(std::vector<const char*> args, bool automation_available) {
  args.insert(args.begin(), "corvane-setup");
  return parse_command_line(static_cast<int>(args.size()), args.data(), automation_available,
                            "1.2.3");
}

// The line's action, or nothing when the line is refused.
std::optional<Action> action_of(const Expected<CommandLine>& line) {
  return line ? std::optional<Action>(line->action) : std::nullopt;
}

constexpr std::optional<Action> kRefused = std::nullopt;

TEST(CommandLine, DecidesTheActionFromEveryArgument) {
  struct Case {
    std::vector<const char*> args;
    bool automation_available;
    std::optional<Action> action;  // kRefused: the line is refused
    bool automation;
    bool json = false;
  } cases[] = {
      {{}, false, Action::Run, false},
      {{"--automation"}, true, Action::Run, true},
      {{"--automation"}, false, kRefused, false},
      {{"--version"}, false, Action::Version, false},
      {{"--help"}, false, Action::Help, false},
      {{"-h"}, false, Action::Help, false},
      {{"--version", "--help"}, false, Action::Help, false},
      {{"--help", "--version"}, false, Action::Help, false},
      {{"--version", "--nope"}, false, kRefused, false},
      {{"--nope", "--help"}, false, kRefused, false},
      {{"--automation", "--version"}, true, Action::Version, false},
      {{"project"}, false, kRefused, false},
      {{"-"}, false, kRefused, false},
      {{""}, false, kRefused, false},
      {{"--VERSION"}, false, kRefused, false},
      {{"--version="}, false, kRefused, false},
      {{"--check"}, false, Action::Check, false},
      {{"--check", "--json"}, false, Action::Check, false, true},
      {{"--json", "--check"}, false, Action::Check, false, true},
      {{"--json"}, false, kRefused, false},
      {{"--check", "--version"}, false, Action::Version, false},
      {{"--check", "--help"}, false, Action::Help, false},
      {{"--check", "--nope"}, false, kRefused, false},
      {{"--check=json"}, false, kRefused, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const char* arg : c.args)
      label += std::string("[") + arg + "] ";
    const Expected<CommandLine> line = parse(c.args, c.automation_available);
    EXPECT_EQ(action_of(line), c.action) << label;
    if (line) {
      EXPECT_EQ(line->automation, c.automation) << label;
      EXPECT_EQ(line->json, c.json) << label;
    }
  }
}

TEST(CommandLine, AnswersWithTheProgramNameAndVersion) {
  EXPECT_EQ(parse({"--version"}, false)->text, "corvane-setup 1.2.3\n");
  const std::string help = parse({"--help"}, false)->text;
  EXPECT_EQ(help.rfind("Usage: corvane-setup ", 0), 0u) << help;
  EXPECT_NE(help.find("--version"), std::string::npos) << help;
  EXPECT_NE(help.find("--check [--json]"), std::string::npos) << help;
  EXPECT_EQ(help.find("--automation"), std::string::npos) << help;
  EXPECT_NE(parse({"--help"}, true)->text.find("--automation"), std::string::npos);
}

TEST(CommandLine, NamesTheFirstWrongArgumentOnOneLine) {
  struct Case {
    std::vector<const char*> args;
    std::string line;
  } cases[] = {
      {{"--bogus"}, "corvane-setup: unknown option '--bogus' (see 'corvane-setup --help')"},
      {{"-x", "--also"}, "corvane-setup: unknown option '-x' (see 'corvane-setup --help')"},
      {{"--help", "notes.txt"},
       "corvane-setup: unexpected argument 'notes.txt' (see 'corvane-setup --help')"},
      {{"-"}, "corvane-setup: unexpected argument '-' (see 'corvane-setup --help')"},
      {{"--json"}, "corvane-setup: '--json' goes with '--check' (see 'corvane-setup --help')"},
      {{"--install", "--repair"},
       "corvane-setup: '--repair' goes with no other of --install, --repair, --uninstall (see "
       "'corvane-setup --help')"},
      {{"--check", "--uninstall"},
       "corvane-setup: '--check' goes with no install option (see 'corvane-setup --help')"},
  };
  for (const Case& c : cases) {
    const Expected<CommandLine> line = parse(c.args, false);
    ASSERT_FALSE(line) << c.line;
    EXPECT_EQ(line.error().kind, FailureKind::kInvalid);
    const std::string text = command_line_failure_text(line.error());
    EXPECT_EQ(text, c.line);
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.line;
  }
}

}  // namespace
}  // namespace corvane
