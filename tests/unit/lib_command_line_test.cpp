// The program's options: what each command line decides before anything opens a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/command_line.h"

namespace corvane {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> args, bool automation_available) {
  args.insert(args.begin(), "corvane-setup");
  return parse_command_line(static_cast<int>(args.size()), args.data(), automation_available,
                            "1.2.3");
}

TEST(CommandLine, DecidesTheActionFromEveryArgument) {
  struct Case {
    std::vector<const char*> args;
    bool automation_available;
    Action action;
    bool automation;
    bool json = false;
  } cases[] = {
      {{}, false, Action::Run, false},
      {{"--automation"}, true, Action::Run, true},
      {{"--automation"}, false, Action::Error, false},
      {{"--version"}, false, Action::Version, false},
      {{"--help"}, false, Action::Help, false},
      {{"-h"}, false, Action::Help, false},
      {{"--version", "--help"}, false, Action::Help, false},
      {{"--help", "--version"}, false, Action::Help, false},
      {{"--version", "--nope"}, false, Action::Error, false},
      {{"--nope", "--help"}, false, Action::Error, false},
      {{"--automation", "--version"}, true, Action::Version, false},
      {{"project"}, false, Action::Error, false},
      {{"-"}, false, Action::Error, false},
      {{""}, false, Action::Error, false},
      {{"--VERSION"}, false, Action::Error, false},
      {{"--version="}, false, Action::Error, false},
      {{"--check"}, false, Action::Check, false},
      {{"--check", "--json"}, false, Action::Check, false, true},
      {{"--json", "--check"}, false, Action::Check, false, true},
      {{"--json"}, false, Action::Error, false},
      {{"--check", "--version"}, false, Action::Version, false},
      {{"--check", "--help"}, false, Action::Help, false},
      {{"--check", "--nope"}, false, Action::Error, false},
      {{"--check=json"}, false, Action::Error, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const char* arg : c.args)
      label += std::string("[") + arg + "] ";
    CommandLine line = parse(c.args, c.automation_available);
    EXPECT_EQ(line.action, c.action) << label;
    EXPECT_EQ(line.automation, c.automation) << label;
    EXPECT_EQ(line.json, c.json) << label;
  }
}

TEST(CommandLine, AnswersWithTheProgramNameAndVersion) {
  EXPECT_EQ(parse({"--version"}, false).text, "corvane-setup 1.2.3\n");
  const std::string help = parse({"--help"}, false).text;
  EXPECT_EQ(help.rfind("Usage: corvane-setup ", 0), 0u) << help;
  EXPECT_NE(help.find("--version"), std::string::npos) << help;
  EXPECT_NE(help.find("--check [--json]"), std::string::npos) << help;
  EXPECT_EQ(help.find("--automation"), std::string::npos) << help;
  EXPECT_NE(parse({"--help"}, true).text.find("--automation"), std::string::npos);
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
  };
  for (const Case& c : cases) {
    CommandLine line = parse(c.args, false);
    EXPECT_EQ(line.action, Action::Error) << c.line;
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.text.find('\n'), std::string::npos) << c.line;
  }
}

}  // namespace
}  // namespace corvane
