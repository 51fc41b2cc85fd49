#include "commands/cli_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/project_commands.h"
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
                         [](const auto& tested) {
                           return std::string(std::get<0>(tested.param).name) +
                                  (std::get<1>(tested.param) ? "_WithInput" : "_NoInput");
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
  // A cvn on the search path whose interpreter is not there: found, but it cannot start.
  const fs::path cvn = machine.user_bin() / "cvn";
  testing::write_file(cvn, "#!/nonexistent/bin/python3\n");
  fs::permissions(cvn, fs::perms::owner_all);
  for (bool fed : {false, true}) {
    CommandResult r = fed ? run_cvn(machine.config(), {}, std::string_view("n\n"))
                          : run_cvn(machine.config(), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_NE(r.stderr_text.find("No such file or directory"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.hint, "Failed to start `" + cvn.string() + "`.");
  }
}

TEST(DurationText, MinutesWhenWholeElseSeconds) {
  EXPECT_EQ(duration_text(std::chrono::seconds(900)), "15 minutes");
  EXPECT_EQ(duration_text(std::chrono::seconds(120)), "2 minutes");
  EXPECT_EQ(duration_text(std::chrono::seconds(60)), "1 minute");
  EXPECT_EQ(duration_text(std::chrono::seconds(90)), "90 seconds");
  EXPECT_EQ(duration_text(std::chrono::seconds(1)), "1 second");
}

// ---- runs the host ends: the page's Stop and the time limits ----

using Clock = std::chrono::steady_clock;

// A cvn that notes its own process id and that of a child it leaves running, says something on
// both streams, then waits for ever (a stalled model call). Its calls are counted.
constexpr const char* kHangingCvn =
    "echo x >> \"$HOME/cvn.calls\"; sleep 300 & echo $! >> \"$HOME/cvn.pids\"; "
    "echo $$ >> \"$HOME/cvn.pids\"; echo working; echo 'asking the model' >&2; wait";

// The three commands that run cvn, each with what it needs in the project folder beforehand.
struct CvnCommandCase {
  const char* name;
  const char* command;
  const char* subcommand;  // as the time-limit text names it
};

void PrintTo(const CvnCommandCase& c, std::ostream* os) {
  *os << c.name;
}

const CvnCommandCase kCvnCommands[] = {
    {"Init", "init_project", "init"},
    {"Extract", "gather_extract", "gather"},
    {"Apply", "gather_apply", "gather"},
};

class HangingCvn : public ::testing::TestWithParam<CvnCommandCase> {
 protected:
  void SetUp() override {
    machine.tool("cvn", kHangingCvn);
    // gather_apply runs only with a saved outline.
    testing::write_file(project() / ".cvn/gather/outline.json", R"({"requirements": []})");
  }

  fs::path project() const { return machine.root() / "work" / "survey"; }
  fs::path pids() const { return machine.home() / "cvn.pids"; }
  size_t calls() const {
    const std::string text = testing::read_file(machine.home() / "cvn.calls");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  Json args() const {
    const std::string command = GetParam().command;
    if (command == "init_project")
      return {{"path", project().string()}, {"name", "Survey"}, {"force", false}};
    if (command == "gather_extract")
      return {{"path", project().string()}, {"requirements", "Track surveys."}, {"stub", true}};
    return {{"path", project().string()}, {"force", false}};
  }

  // Starts the command; answers once cvn and its child have noted their ids.
  std::future<Answer> start(Dispatcher& dispatcher) {
    auto answered = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = answered->get_future();
    dispatcher.dispatch(GetParam().command, args(), nullptr,
                        [answered](Answer a) { answered->set_value(std::move(a)); });
    EXPECT_TRUE(testing::eventually([&] {
      return fs::exists(pids()) && testing::pids_in(pids()).size() == 2;
    })) << "cvn started";
    return future;
  }

  FakeMachine machine;
};

TEST_P(HangingCvn, StopEndsItsProcessGroupAndAnswersStopped) {
  Dispatcher dispatcher(machine.config());
  std::future<Answer> answer = start(dispatcher);
  ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "cvn hangs until stopped";

  const auto stopped_at = Clock::now();
  Answer stop = dispatcher.dispatch_and_wait("stop_command", Json::object(), nullptr);
  EXPECT_EQ(
      stop.value,
      (OrderedJson{{"ok", true}, {"stdout", "Stopping…"}, {"stderr", ""}, {"hint", nullptr}}));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - stopped_at, std::chrono::seconds(3));
  const OrderedJson result = answer.get().value;
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["stdout"], "");
  EXPECT_EQ(result["stderr"], "Stopped.");
  EXPECT_EQ(result["hint"], nullptr);
  const std::vector<pid_t> started = testing::pids_in(pids());
  EXPECT_TRUE(testing::eventually([&] {
    return std::all_of(started.begin(), started.end(), testing::process_has_ended);
  })) << "cvn and the child it left running are ended";
  EXPECT_EQ(calls(), 1u) << "a stopped run is not tried again";

  Answer late = dispatcher.dispatch_and_wait("stop_command", Json::object(), nullptr);
  EXPECT_EQ(late.value["ok"], false);
  EXPECT_EQ(late.value["stderr"], "No cvn command is running.");
}

TEST_P(HangingCvn, EndsAtItsTimeLimitWithItsOwnText) {
  HostConfig config = machine.config();
  config.settings.init_time_limit_seconds = 1;
  config.settings.gather_time_limit_seconds = 1;
  Dispatcher dispatcher(config);
  const auto started_at = Clock::now();
  std::future<Answer> answer = start(dispatcher);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(Clock::now() - started_at, std::chrono::milliseconds(900));
  const OrderedJson result = answer.get().value;
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["stdout"], "working");
  EXPECT_EQ(result["stderr"], std::string("cvn ") + GetParam().subcommand +
                                  " did not finish within 1 second.\n\nasking the model");
  EXPECT_EQ(result["hint"], nullptr);
  const std::vector<pid_t> started = testing::pids_in(pids());
  EXPECT_TRUE(testing::eventually(
      [&] { return std::all_of(started.begin(), started.end(), testing::process_has_ended); }));
  EXPECT_EQ(calls(), 1u) << "a run out of time is not tried again";
}

INSTANTIATE_TEST_SUITE_P(Commands, HangingCvn, ::testing::ValuesIn(kCvnCommands),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(CvnTimeLimit, InitAndGatherHaveTheirOwn) {
  FakeMachine machine;
  machine.tool("cvn", "sleep 300");
  HostConfig config = machine.config();
  config.settings.init_time_limit_seconds = 1;
  config.settings.gather_time_limit_seconds = 2;
  auto timed = [&](const std::vector<std::string>& args) {
    const auto start = Clock::now();
    CommandResult r = run_cvn(config, args);
    return std::pair{r.stderr_text, Clock::now() - start};
  };
  auto [init_text, init_took] = timed({"init", "/p", "--name", "P"});
  EXPECT_EQ(init_text, "cvn init did not finish within 1 second.");
  EXPECT_LT(init_took, std::chrono::milliseconds(2500));
  auto [gather_text, gather_took] = timed({"gather", "apply"});
  EXPECT_EQ(gather_text, "cvn gather did not finish within 2 seconds.");
  EXPECT_GE(gather_took, std::chrono::milliseconds(1900));
}

TEST(CvnTimeLimit, DefaultsAreGenerous) {
  const Settings settings;
  EXPECT_EQ(settings.init_time_limit_seconds, 120);
  EXPECT_EQ(settings.gather_time_limit_seconds, 900);
}

}  // namespace
}  // namespace corvane
