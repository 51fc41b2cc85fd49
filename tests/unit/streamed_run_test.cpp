#include "installer/streamed_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "recording_sink.h"
#include "run_helpers.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::ProgressEvent;

// Drops stage and percent, for tests that care only about which lines were kept and in what order.
std::vector<std::string> lines_of(const std::vector<ProgressEvent>& events) {
  std::vector<std::string> lines;
  for (const auto& e : events)
    lines.push_back(e.line);
  return lines;
}

CommandResult run_shell(testing::FakeMachine& machine, const std::string& script,
                        testing::RecordingSink& sink, uint8_t start = 55) {
  return testing::streamed(Command{"sh", {"-c", script}}, "Installing CLI", start, sink,
                           ToolEnv(machine.layout()));
}

struct OutputCase {
  const char* name;
  const char* script;
  std::vector<std::string> lines;
  const char* stdout_text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name << ": the tool runs [" << c.script << "], expecting the lines "
      << ::testing::PrintToString(c.lines) << " and stdout "
      << ::testing::PrintToString(std::string(c.stdout_text));
}

class StreamedOutput : public ::testing::TestWithParam<OutputCase> {};

// The tool's stderr is merged into stdout_text and stderr_text stays empty on a run that started,
// which the StderrOnly case shows with `oops\nagain`. The kept lines are joined by newlines with
// none at the end.
TEST_P(StreamedOutput, BecomesOneEventPerKeptLine) {
  const OutputCase& c = GetParam();
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  CommandResult result = run_shell(machine, c.script, sink);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(lines_of(sink.events()), c.lines);
  EXPECT_EQ(result.stdout_text, c.stdout_text);
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(result.hint, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedOutput,
    ::testing::Values(
        OutputCase{"CrLfAndBlankLines", R"(printf 'a\r\n\r\n  \nb')", {"a", "b"}, "a\nb"},
        OutputCase{"PasswordInAnAddress",
                   "echo 'Looking in indexes: http://user:pass@index.example/simple/'",
                   {"Looking in indexes: http://***@index.example/simple/"},
                   "Looking in indexes: http://***@index.example/simple/"},
        OutputCase{"Nothing", "true", {}, ""},
        OutputCase{"StderrOnly", "echo oops >&2; echo again >&2", {"oops", "again"}, "oops\nagain"},
        OutputCase{"TrailingWhiteSpaceGoesLeadingStays",
                   R"(printf '  y \t\r\r\nz\302\240\n')",
                   {"  y", "z"},
                   "y\nz"},
        // Bytes that are not UTF-8 are shown replaced, and the output after them still arrives.
        OutputCase{"InvalidUtf8ThenMore",
                   R"(printf 'caf\351 ok\nnext line\n')",
                   {"caf\xEF\xBF\xBD ok", "next line"},
                   "caf\xEF\xBF\xBD ok\nnext line"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(StreamedRun, MissingProgramSendsNothingAndNamesTheStage) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  CommandResult result = testing::streamed(Command{"no-such-tool-here", {}}, "Installing CLI", 55,
                                           sink, ToolEnv(machine.layout()));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_NE(result.stderr_text.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(result.hint, "Failed to start Installing CLI.");
  EXPECT_TRUE(sink.events().empty());
}

// Starting from 60, each `Collecting` line adds one, giving 61 and 62, and `Done.` jumps to 90.
// The exit code 3 changes only `ok`: the events and the collected text are kept.
TEST(StreamedRun, PercentStartsAtTheRunsValueAndAFailingExitIsNotOk) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  CommandResult result =
      run_shell(machine, "echo Collecting a; echo Collecting b; echo Done.; exit 3", sink, 60);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stdout_text, "Collecting a\nCollecting b\nDone.");
  EXPECT_EQ(result.hint, std::nullopt);
  EXPECT_EQ(sink.events(),
            (std::vector<ProgressEvent>{{"Installing CLI", 61, "Collecting a", false},
                                        {"Installing CLI", 62, "Collecting b", false},
                                        {"Installing CLI", 90, "Done.", false}}));
}

TEST(StreamedRun, BothStreamsShareOnePercentAndAreDrainedTogether) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  // Far more than a pipe holds on each stream, written alternately: one undrained pipe would
  // stall the tool.
  CommandResult result = run_shell(machine,
                                   "i=0; while [ $i -lt 3000 ]; do "
                                   "echo \"out line $i with some padding to fill the pipe\"; "
                                   "echo \"err line $i with some padding to fill the pipe\" >&2; "
                                   "i=$((i+1)); done",
                                   sink, 10);
  EXPECT_TRUE(result.ok);
  std::vector<ProgressEvent> events = sink.events();
  // Two streams of 3000 lines each, with no line lost or merged.
  ASSERT_EQ(events.size(), 6000u);
  int highest = 0;
  for (const auto& e : events)
    highest = std::max(highest, e.percent);
  // 6000 unrecognised lines from one shared value reach the creeping ceiling.
  EXPECT_EQ(highest, 88);
  // 6000 lines joined by newlines hold 5999 of them.
  EXPECT_EQ(std::count(result.stdout_text.begin(), result.stdout_text.end(), '\n'), 5999);
}

// The script prints 50000 numbers, one line of 20000 `x` and `end`, which makes 50002 events.
// Indexes start at zero, so number 50000 is event 49999 and the long line is event 50000.
TEST(StreamedRun, LinesAcrossReadChunksArriveWholeAndInOrder) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  // Short lines straddle every 8 KiB chunk boundary; one line spans several chunks.
  CommandResult result =
      run_shell(machine, "seq 1 50000; head -c 20000 /dev/zero | tr '\\0' x; echo; echo end", sink);
  EXPECT_TRUE(result.ok);
  std::string expected;
  for (int i = 1; i <= 50000; ++i)
    expected += std::to_string(i) + "\n";
  expected += std::string(20000, 'x') + "\nend";
  EXPECT_EQ(result.stdout_text, expected);
  std::vector<ProgressEvent> events = sink.events();
  ASSERT_EQ(events.size(), 50002u);
  EXPECT_EQ(events[49999].line, "50000");
  EXPECT_EQ(events[50000].line, std::string(20000, 'x'));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(StreamedRunFaults, AToolThatLeavesABackgroundChildOnItsPipesAnswersAfterTheGrace) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  // A steady clock is used because a change of the system time would distort the measured wait.
  const auto start = std::chrono::steady_clock::now();
  // The background sleep keeps both pipes open long after the tool itself has exited.
  CommandResult result =
      run_shell(machine, "echo before; sleep 8 & echo after; echo err >&2; exit 4", sink);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.hint, std::nullopt);
  std::vector<std::string> lines = lines_of(sink.events());
  // The lines are sorted because stdout and stderr are separate pipes, so the place of `err` among
  // the others is not fixed.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"after", "before", "err"}));
  // The lower bound shows that the run waited on the pipes still held open; the upper bound leaves
  // slack for a slow machine.
  EXPECT_GE(took, kPipeGrace);
  EXPECT_LT(took, kPipeGrace + std::chrono::seconds(4));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Hears the lines of a run as the transcript would.
class LineLog : public RunObserver {
 public:
  void run_started(const Command&, std::string_view) override {}
  void run_line(std::string_view line) override { lines += std::string(line) + "\n"; }
  void run_ended(const RunOutcome&) override {}
  std::string lines;
};

struct SecretCase {
  const char* name;
  const char* printed;  // what the tool prints
  const char* shown;    // the line as every channel shows it
};

class StreamedSecrets : public ::testing::TestWithParam<SecretCase> {};

// The run itself hides them, before its line reader, its answer and its observer see the line,
// not only the event sink on the way out.
TEST_P(StreamedSecrets, AreHiddenInEventsTheAnswerAndTheObserver) {
  testing::FakeMachine machine;
  testing::RecordingSink sink;
  LineLog log;
  const StreamedRun run =
      testing::streamed_run(Command{"sh", {"-c", std::string("echo '") + GetParam().printed + "'"}},
                            "Installing CLI", 55, sink, ToolEnv(machine.layout()), &log);
  EXPECT_EQ(lines_of(sink.events()), std::vector<std::string>{GetParam().shown});
  EXPECT_EQ(run.result.stdout_text, GetParam().shown);
  EXPECT_EQ(log.lines, std::string(GetParam().shown) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamedSecrets,
    ::testing::Values(
        SecretCase{"UserAndPassword", "Looking in indexes: http://user:pass@index.example/simple",
                   "Looking in indexes: http://***@index.example/simple"},
        SecretCase{"Token", "GET https://x-access-token:tok123@github.example/a.tar.gz",
                   "GET https://***@github.example/a.tar.gz"},
        SecretCase{"ProxyWithoutScheme", "ProxyError(\"user:secret@proxy.example:3128\")",
                   "ProxyError(\"***@proxy.example:3128\")"},
        SecretCase{"NoSecret", "Collecting corvane-cli from https://index.example/simple",
                   "Collecting corvane-cli from https://index.example/simple"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
