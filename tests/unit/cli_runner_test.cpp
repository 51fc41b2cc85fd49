#include "commands/cli_runner.h"

#include <gtest/gtest.h>

#include "fake_cli.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::FakeMachine;
namespace fs = std::filesystem;

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kWrongPython =
    "The selected Python does not have `cvn`. Install the CLI, then retry.";

struct OutputCase {
  const char* name;
  const char* body;
  bool ok;
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::string> hint;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name << ": cvn runs [" << c.body << "], expecting ok " << c.ok << ", stdout "
      << ::testing::PrintToString(c.stdout_text) << ", stderr "
      << ::testing::PrintToString(c.stderr_text) << ", hint "
      << ::testing::PrintToString(c.hint.value_or("(none)"));
}

class RunCvnOutput : public ::testing::TestWithParam<std::tuple<OutputCase, bool>> {};

TEST_P(RunCvnOutput, BecomesTheResult) {
  const auto& [c, fed] = GetParam();
  FakeMachine machine;
  machine.tool("cvn", c.body);
  CommandResult r = fed ? run_cvn(machine.config(), {"gather", "run"}, std::string_view("n\n"))
                        : run_cvn(machine.config(), {"gather", "run"});
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.stdout_text, c.stdout_text);
  EXPECT_EQ(r.stderr_text, c.stderr_text);
  EXPECT_EQ(r.hint, c.hint);
}

const OutputCase kOutputCases[] = {
    {"WhiteSpaceOnly", "printf ' \\n\\t \\r\\n'; printf '  \\n' >&2", true, "", "", std::nullopt},
    {"MissingModuleFails", "echo 'ModuleNotFoundError: No module named cvn_cli' >&2; exit 1", false,
     "", "ModuleNotFoundError: No module named cvn_cli", kWrongPython},
    {"MissingModuleOnStdout", "echo '  No module named cvn_cli  '; exit 1", false,
     "No module named cvn_cli", "", kWrongPython},
    {"MissingModuleButExitZero", "echo 'No module named cvn_cli' >&2", true, "",
     "No module named cvn_cli", std::nullopt},
    {"MissingModuleOtherCase", "echo 'no module named CVN_CLI' >&2; exit 1", false, "",
     "no module named CVN_CLI", std::nullopt},
    {"InvalidUtf8", "printf 'caf\\303 ok\\377'; printf '\\200x' >&2", true,
     "caf" + kReplacement + " ok" + kReplacement, kReplacement + "x", std::nullopt},
    {"IgnoresItsInput", "exec 0<&-; echo ran", true, "ran", "", std::nullopt},
    {"KilledBySignal", "echo partial; kill -TERM $$", false, "partial",
     "cvn was ended by signal 15 (SIGTERM)", std::nullopt},
    {"FailsWithItsOwnText", "echo 'usage: cvn' >&2; exit 2", false, "", "usage: cvn", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(BothModes, RunCvnOutput,
                         ::testing::Combine(::testing::ValuesIn(kOutputCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_WithInput" : "_NoInput");
                         });

TEST(RunCvn, LargeStderrBeforeStdoutCompletesInBothModes) {
  FakeMachine machine;
  machine.tool("cvn", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo done");
  for (bool fed : {false, true}) {
    CommandResult r = fed ? run_cvn(machine.config(), {}, std::string_view("n\n"))
                          : run_cvn(machine.config(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.stdout_text, "done");
    EXPECT_EQ(r.stderr_text, std::string(300000, 'e'));
  }
}

TEST(RunCvn, StdinIsEmptyOrTheTwoBytes) {
  FakeMachine machine;
  machine.tool("cvn", "printf '[%s]' \"$(tr '\\n' '~')\"");
  EXPECT_EQ(run_cvn(machine.config(), {}).stdout_text, "[]");
  EXPECT_EQ(run_cvn(machine.config(), {}, std::string_view("n\n")).stdout_text, "[n~]");
}

TEST(RunCvn, SourceCheckoutInterpreterGetsModuleArgumentsAndPythonPath) {
  FakeMachine machine;
  machine.env().set("PYTHONPATH", "/inherited");
  fs::path checkout = machine.root() / "cli checkout";
  testing::write_file(checkout / "src/cvn_cli/__main__.py", "");
  testing::write_script(checkout / ".venv/bin/python",
                        "printf '%s\\n' \"$@\"; echo \"PYTHONPATH=$PYTHONPATH\"; "
                        "echo \"PYTHONUNBUFFERED=$PYTHONUNBUFFERED\"");
  machine.env().set("CVN_CLI_SRC", checkout.string());

  CommandResult r = run_cvn(machine.config(), {"gather", "run", "--root", "/my project"});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.stdout_text, "-m\ncvn_cli\ngather\nrun\n--root\n/my project\nPYTHONPATH=" +
                               (checkout / "src").string() + "\nPYTHONUNBUFFERED=1");
}

TEST(RunCvn, InstalledCliKeepsTheInheritedPythonPath) {
  FakeMachine machine;
  machine.env().set("PYTHONPATH", "/inherited");
  machine.tool("cvn", "printf '%s|' \"$@\"; echo \"PYTHONPATH=$PYTHONPATH\"");
  CommandResult r = run_cvn(machine.config(), {"init", "a b", "--name", "X"});
  EXPECT_EQ(r.stdout_text, "init|a b|--name|X|PYTHONPATH=/inherited");
}

TEST(RunCvn, NothingToStartAnswersNotFound) {
  FakeMachine machine;
  CommandResult r = run_cvn(machine.config(), {"init"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(r.stderr_text,
            "`cvn` not found. Install the CLI first, or keep corvane-cli next to this app.");
  EXPECT_EQ(r.hint, "Use the Install CLI step, then retry.");
}

TEST(RunCvn, MissingProgramNamesItInTheHintInBothModes) {
  FakeMachine machine;
  // `which` claims a cvn that is not there.
  machine.tool("which", "echo /nonexistent/bin/cvn");
  for (bool fed : {false, true}) {
    CommandResult r = fed ? run_cvn(machine.config(), {}, std::string_view("n\n"))
                          : run_cvn(machine.config(), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_NE(r.stderr_text.find("No such file or directory"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.hint, "Failed to start `/nonexistent/bin/cvn`.");
  }
}

}  // namespace
}  // namespace corvane
