/*
 * Tests how requirements text becomes a saved outline and then draft specs, with a shell script
 * standing in for the CLI. An extraction that passes validation writes the requirements file, runs
 * the script, and judges the result by the outline file and the script's output. A call log
 * records the arguments and input of each run, which is how the tests tell one run from a retry. A
 * test therefore installs its script before it extracts. The apply and saved-outline tests put the
 * outline file in place themselves, and the last tests change the process's umask to check file
 * modes.
 */
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "commands/gather_files.h"
#include "commands/project_commands.h"
#include "fake_cli.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::CallLog;
using testing::FakeMachine;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const char* const kExtractFailed =
    "Extract failed. Upgrade the CLI, then click Extract outline again.";
const char* const kReview =
    "Review the outline, then confirm to write Quorvex-shaped specs (drafts only).";

// An outline as the CLI's stub would write it: placeholder name, keys out of order.
const char* const kStubOutline = R"({
  "vision": "Build a local TeamHub for operators.",
  "product_name": "Product",
  "tagline": "Product",
  "requirements": [
    {"title": "Capture results for the", "shall": "The system SHALL capture survey results.", "id": "R1"}
  ]
})";

// Builds shell text for a fake CLI. The quoted 'JSON' marker keeps the shell from expanding
// anything in the outline, and the here-document ends the file with a line feed, which is why
// tests compare the file with the text plus "\n". The text uses $root and $outline without setting
// them, so it has to follow the log's preamble.
std::string write_outline(const std::string& json) {
  return "mkdir -p \"$root/.cvn/gather\"\ncat > \"$outline\" <<'JSON'\n" + json + "\nJSON\n";
}

// Shell text that must come before any other body: it exits 2 on the newer option, so what follows
// runs only for the older form. The spaces around $* let the pattern match a whole argument, even
// the first or last one.
const char* const kOlderCli =
    "case \" $* \" in *' --outline-only '*) echo 'Error: No Such Option: --outline-only' >&2; "
    "exit 2;; esac\n";

class GatherExtract : public ::testing::Test {
 protected:
  // The preamble goes first so that a call is logged even when the body exits early.
  void cli(const std::string& body) { machine.tool("cvn", log.preamble() + body); }
  // The space in the folder name makes any missing quoting of the path show up as a wrong argument
  // or a wrong file.
  fs::path project() const { return machine.root() / "my project"; }
  fs::path outline() const { return outline_file(project().string()); }
  std::string source() const { return requirements_file(project().string()).string(); }
  // Passes the path with a space at each end, so every test using this helper also relies on the
  // path being trimmed. The expected arguments hold the trimmed path.
  ExtractResult extract(bool stub = false, const std::string& text = "Build a local TeamHub.") {
    return gather_extract(machine.config(), " " + project().string() + " ", text, stub);
  }
  Args first_args(bool stub = false) const {
    Args a = {"gather", "run",    "--root",         project().string(),
              "--file", source(), "--outline-only", "--json"};
    if (stub)
      a.push_back("--stub");
    return a;
  }
  // The form for CLIs without --outline-only and --json. The log is compared with the whole list,
  // so the order of arguments matters too.
  Args older_args(bool stub = false) const {
    Args a = {"gather", "run", "--root", project().string(), "--file", source()};
    if (stub)
      a.push_back("--stub");
    return a;
  }

  // Has to be declared before the log, whose initializer uses machine.root(); members are
  // initialized in the order of declaration.
  FakeMachine machine;
  CallLog log{machine.root() / "calls"};
};

TEST_F(GatherExtract, ValidatesPathThenRequirements) {
  cli("");
  // In the first case both inputs are blank and the answer is about the path, which fixes the
  // order of the checks. Spaces, line feeds and tabs alone count as blank. Blank requirements give
  // no hint.
  const std::tuple<const char*, const char*, const char*, std::optional<std::string>> cases[] = {
      {"  ", "", "Choose a project folder on the previous step.",
       "Run cvn init first, or pick an existing control-plane folder."},
      {"", "Build it", "Choose a project folder on the previous step.",
       "Run cvn init first, or pick an existing control-plane folder."},
      {"/tmp/p", " \n\t", "Paste natural-language requirements first.", std::nullopt},
  };
  for (const auto& [path, text, message, hint] : cases) {
    ExtractResult r = gather_extract(machine.config(), path, text, true);
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.stdout_text, "");
    EXPECT_EQ(r.result.stderr_text, message);
    EXPECT_EQ(r.result.hint, hint);
    EXPECT_EQ(r.outline, std::nullopt);
    EXPECT_EQ(r.outline_path, std::nullopt);
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(GatherExtract, SavesTrimmedRequirementsWithOneLineFeedAndRunsOnce) {
  cli(write_outline(R"({"b": 1, "a": {"d": 2, "c": 3}})") + "echo 'log line' >&2");
  // The leading line feed and spaces and the trailing "\n\n\r\n" are dropped and a single "\n" is
  // added, while the blank line between the two sentences stays.
  ExtractResult r = extract(false, "\n  Build a TeamHub.\n\nThen ship it.\n\n\r\n");
  EXPECT_EQ(testing::read_file(source()), "Build a TeamHub.\n\nThen ship it.\n");

  auto calls = log.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, first_args());
  // The first form gets empty input; only the older form is sent an answer.
  EXPECT_EQ(calls[0].input, "");

  EXPECT_TRUE(r.result.ok);
  EXPECT_EQ(r.result.stdout_text, "Outline saved at " + outline().string());
  EXPECT_EQ(r.result.stderr_text, "log line");
  EXPECT_EQ(r.result.hint, kReview);
  EXPECT_EQ(r.outline_path, outline().string());
  // Not a stub extraction: the CLI's outline comes back as written and the file stays untouched.
  EXPECT_EQ(r.outline, Json::parse(R"({"a": {"c": 3, "d": 2}, "b": 1})"));
  EXPECT_EQ(testing::read_file(outline()), "{\"b\": 1, \"a\": {\"d\": 2, \"c\": 3}}\n");
  // The keys come out sorted at both levels although the CLI wrote "b" before "a" and "d" before
  // "c". The file checked above keeps the CLI's order.
  EXPECT_EQ(to_json_text(r.to_json()["outline"]), R"({"a":{"c":3,"d":2},"b":1})");
}

// The same outline as in the stub test below, but without the stub flag, so "Product" and the
// unfinished title "Capture results for the" have to survive both in the answer and in the file.
TEST_F(GatherExtract, NonStubKeepsPlaceholderNamesAndTitles) {
  cli(write_outline(kStubOutline));
  ExtractResult r = extract(false, "Build a local TeamHub for operators.");
  ASSERT_TRUE(r.outline);
  EXPECT_EQ(*r.outline, Json::parse(kStubOutline));
  EXPECT_EQ(testing::read_file(outline()), std::string(kStubOutline) + "\n");
}

TEST_F(GatherExtract, StubOutlineIsCleanedAndRewrittenSortedAndPretty) {
  cli(write_outline(kStubOutline));
  ExtractResult r = extract(true, "Build a local TeamHub for operators.");
  ASSERT_EQ(log.calls().size(), 1u);
  EXPECT_EQ(log.calls()[0].args, first_args(true));
  ASSERT_TRUE(r.result.ok);
  // The clean-up replaces the placeholder "Product" with "TeamHub", builds a tagline from that
  // name, and turns "Capture results for the" into "Capture survey results", words found in the
  // requirement's own sentence. The vision, id and sentence stay as they were. The file is written
  // with sorted keys, two-space indentation and a final line feed.
  const std::string expected = R"({
  "product_name": "TeamHub",
  "requirements": [
    {
      "id": "R1",
      "shall": "The system SHALL capture survey results.",
      "title": "Capture survey results"
    }
  ],
  "tagline": "TeamHub — drafted from natural-language requirements",
  "vision": "Build a local TeamHub for operators."
}
)";
  EXPECT_EQ(testing::read_file(outline()), expected);
  EXPECT_EQ(r.outline, Json::parse(expected));
}

TEST_F(GatherExtract, OlderCliRejectingTheNewOptionsIsRunAgainWithAnAnswer) {
  // The option check comes before the outline text, so the first run exits 2 without writing, and
  // only the second run, which lacks --outline-only, produces the outline.
  cli(std::string(kOlderCli) + write_outline(kStubOutline));
  ExtractResult r = extract(true, "Build a local TeamHub for operators.");
  auto calls = log.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, first_args(true));
  EXPECT_EQ(calls[1].args, older_args(true));
  // The older form gets a "no" on standard input, so a question asked there meets an answer
  // instead of an empty input.
  EXPECT_EQ(calls[1].input, "n\n");
  EXPECT_TRUE(r.result.ok);
  EXPECT_EQ(r.outline.value()["product_name"], "TeamHub");
}

TEST_F(GatherExtract, UnrecognizedArgumentsAlsoTriggerTheOlderFormEvenWithAnOutline) {
  // The first run fails with the phrase but writes a fresh outline: still run again.
  cli(write_outline(R"({"run": "any"})") +
      "case \" $* \" in *' --json '*) echo 'cvn: error: UNRECOGNIZED ARGUMENTS: --json'; "
      "exit 2;; esac\necho 'second' >&2\n");
  // The phrase arrives in capitals and on standard output, so a check that minded case or looked
  // only at standard error would miss it. "second" is printed only by a run that got past the
  // --json check.
  ExtractResult r = extract();
  ASSERT_EQ(log.calls().size(), 2u);
  EXPECT_EQ(log.calls()[1].args, older_args());
  EXPECT_EQ(r.result.stderr_text, "second");
}

TEST_F(GatherExtract, FailedRunWithoutOutlineIsRunAgainAndItsResultAnswers) {
  // The two runs print different text and exit with 1 and 3, so the checks below show that the
  // answer comes from the second run alone and that nothing of the first is mixed in.
  cli("case \" $* \" in *' --outline-only '*) echo first-out; echo first-err >&2; exit 1;; "
      "esac\necho second-out; echo second-err >&2; exit 3\n");
  ExtractResult r = extract();
  ASSERT_EQ(log.calls().size(), 2u);
  EXPECT_EQ(log.calls()[1].input, "n\n");
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.stdout_text, "second-out");
  EXPECT_EQ(r.result.stderr_text, "second-err");
  EXPECT_EQ(r.result.hint, kExtractFailed);
  EXPECT_EQ(r.outline, std::nullopt);
  EXPECT_EQ(r.outline_path, std::nullopt);
}

// A fresh outline outweighs the exit code: the run exits 1, yet the extraction succeeds, is not
// repeated, and passes the CLI's warning on in stderr_text.
TEST_F(GatherExtract, FailedRunThatWroteAFreshOutlineIsNotRunAgain) {
  cli(write_outline(R"({"fresh": true})") + "echo 'warning: partial' >&2; exit 1");
  ExtractResult r = extract();
  EXPECT_EQ(log.calls().size(), 1u);
  EXPECT_TRUE(r.result.ok);
  EXPECT_EQ(r.result.stderr_text, "warning: partial");
  EXPECT_EQ(r.outline, Json::parse(R"({"fresh": true})"));
}

// A retry is for failed runs. Exit 0 without an outline ends the extraction after one run, and the
// missing file is reported in stderr_text, which is otherwise empty here.
TEST_F(GatherExtract, SuccessWithoutOutlineIsNotRunAgainAndFails) {
  cli("echo 'nothing extracted'");
  ExtractResult r = extract();
  EXPECT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.stdout_text, "nothing extracted");
  EXPECT_EQ(r.result.stderr_text, "The CLI wrote no outline to " + outline().string() + ".");
  EXPECT_EQ(r.result.hint, kExtractFailed);
}

// A hint that already explains the failure takes precedence over the general one about upgrading
// the CLI.
TEST_F(GatherExtract, RunnersHintIsKeptWhenNoOutlineComesBack) {
  cli("echo 'No module named cvn_cli' >&2; exit 1");
  ExtractResult r = extract();
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.hint, "The selected Python does not have `cvn`. Install the CLI, then retry.");
}

// An outline left from an earlier extraction must not turn a failed extraction into a success.
TEST_F(GatherExtract, StaleOutlineDoesNotCountAfterFailedRuns) {
  const std::string stale = R"({"product_name": "Old"})";
  testing::write_file(outline(), stale);
  cli("echo 'model unavailable' >&2; exit 1");
  ExtractResult r = extract(true);
  auto calls = log.calls();
  ASSERT_EQ(calls.size(), 2u);  // the unchanged file did not stop the older-form retry
  EXPECT_EQ(calls[1].args, older_args(true));
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.stderr_text, "model unavailable");
  EXPECT_EQ(r.result.hint, kExtractFailed);
  EXPECT_EQ(r.outline, std::nullopt);
  EXPECT_EQ(testing::read_file(outline()), stale);  // left in place, never rewritten
}

// The first run ends at the unknown option and the second passes it and exits 1. The outline from
// before both runs still does not count, and the error shown is the second run's.
TEST_F(GatherExtract, StaleOutlineDoesNotCountAfterTheOlderFormFails) {
  testing::write_file(outline(), R"({"product_name": "Old"})");
  cli(std::string(kOlderCli) + "echo 'Aborted!' >&2; exit 1");
  ExtractResult r = extract();
  EXPECT_EQ(log.calls().size(), 2u);
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.stderr_text, "Aborted!");
}

// Yesterday's outline, and a CLI that exits 0 without writing: no result, and the answer says so.
TEST_F(GatherExtract, UnchangedOutlineAfterASuccessfulRunIsNoResult) {
  testing::write_file(outline(), R"({"product_name": "Old"})");
  // Set a day back so that the old file's time is clearly earlier than the run.
  fs::last_write_time(outline(), fs::file_time_type::clock::now() - std::chrono::hours(24));
  cli("echo 'done' >&2; exit 0");
  ExtractResult r = extract();
  EXPECT_EQ(log.calls().size(), 1u);
  EXPECT_FALSE(r.result.ok);
  // What the CLI printed comes first and the missing-outline sentence follows on its own line.
  EXPECT_EQ(r.result.stderr_text, "done\nThe CLI wrote no outline to " + outline().string() + ".");
  EXPECT_EQ(r.result.hint, kExtractFailed);
  EXPECT_EQ(r.outline, std::nullopt);
  EXPECT_EQ(testing::read_file(outline()), R"({"product_name": "Old"})");
}

TEST_F(GatherExtract, AnOutlineWrittenAgainWithTheSameContentCounts) {
  const std::string same = R"({"product_name": "Same"})";
  // The added "\n" matches the one the here-document writes, so old and new file are equal byte
  // for byte. Comparing content could not tell that the CLI wrote; the day-old time set on the
  // next line can.
  testing::write_file(outline(), same + "\n");
  fs::last_write_time(outline(), fs::file_time_type::clock::now() - std::chrono::hours(24));
  cli(write_outline(same));
  ExtractResult r = extract();
  EXPECT_TRUE(r.result.ok) << r.result.stderr_text;
  EXPECT_EQ(r.outline, Json::parse(same));
}

// The requirements file is replaced, never opened: a FIFO there cannot block the host, and a
// link there cannot lead the write (or the new file's mode) to a file elsewhere.
TEST_F(GatherExtract, WhatStandsAtTheRequirementsFileIsReplacedByAPlainFile) {
  cli(write_outline("{}"));
  const fs::path elsewhere = machine.root() / "elsewhere.txt";
  testing::write_file(elsewhere, "keep");
  // A wide mode on the link's target, so that a new file which took its mode from there would show
  // 0666 instead of 0644.
  fs::permissions(elsewhere, fs::perms(0666));
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(source().c_str(), 0600), 0); }},
      {"link", [&] { fs::create_symlink(elsewhere, source()); }},
  };
  for (const auto& [name, make] : cases) {
    fs::create_directories(fs::path(source()).parent_path());
    // The second round finds the plain file that the first one left, which has to go before a link
    // can be made at that path.
    fs::remove(source());
    make();
    ExtractResult r = extract(false, "Build a TeamHub.");
    EXPECT_TRUE(r.result.ok) << name << ": " << r.result.stderr_text;
    // symlink_status looks at the entry itself. A plain status would follow a link and report the
    // regular file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(source()))) << name;
    EXPECT_EQ(testing::read_file(source()), "Build a TeamHub.\n") << name;
    EXPECT_EQ(fs::status(source()).permissions(), fs::perms(0644)) << name;
  }
  EXPECT_EQ(testing::read_file(elsewhere), "keep");
}

TEST_F(GatherExtract, UnwritableProjectAnswersTheCreateHint) {
  cli("");
  // With a regular file at the project path, no folder can be created below it, so the extraction
  // fails before the CLI starts.
  testing::write_file(project(), "a file, not a folder");
  ExtractResult r = extract();
  EXPECT_FALSE(r.result.ok);
  EXPECT_NE(r.result.stderr_text.find("os error"), std::string::npos) << r.result.stderr_text;
  EXPECT_EQ(r.result.hint, "Could not create .cvn/gather in the project folder.");
  EXPECT_TRUE(log.calls().empty());
}

// The checks run in order: a blank path, a missing outline, an outline that does not parse. The
// last two give the same text, and the CLI starts only after all three have passed.
TEST(GatherApply, ValidatesThenRunsApplyWithTheDraftsHint) {
  FakeMachine machine;
  CallLog log(machine.root() / "calls");
  machine.tool("cvn", log.preamble() + "echo 'Wrote 2 drafts'");
  const std::string project = (machine.root() / "p").string();

  CommandResult empty = gather_apply(machine.config(), "  ", false);
  EXPECT_EQ(empty.stderr_text, "Choose a project folder on the previous step.");
  EXPECT_EQ(empty.hint, std::nullopt);

  CommandResult missing = gather_apply(machine.config(), project, false);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.stderr_text, "No saved outline. Extract first.");
  EXPECT_EQ(missing.hint, "Paste requirements and extract an outline, then confirm.");

  testing::write_file(outline_file(project), "{\"requirements\": [");
  CommandResult invalid = gather_apply(machine.config(), project, false);
  EXPECT_EQ(invalid.stderr_text, "No saved outline. Extract first.");
  EXPECT_TRUE(log.calls().empty());

  testing::write_file(outline_file(project), "{}");
  // The trailing line feed is trimmed, so the first logged call holds the bare path. Both calls
  // pass --yes and get empty input, and force adds only the final --force.
  CommandResult plain = gather_apply(machine.config(), project + "\n", false);
  CommandResult forced = gather_apply(machine.config(), project, true);
  auto calls = log.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Args{"gather", "apply", "--root", project, "--yes"}));
  EXPECT_EQ(calls[0].input, "");
  EXPECT_EQ(calls[1].args, (Args{"gather", "apply", "--root", project, "--yes", "--force"}));
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.stdout_text, "Wrote 2 drafts");
  EXPECT_EQ(plain.hint,
            "Drafts written. Specs are not APPROVED — review in the terminal, then approve.");
}

// The drafts hint belongs to success. When the CLI fails, its error text is passed on and no hint
// is added.
TEST(GatherApply, FailedRunIsTheAnswerUnchanged) {
  FakeMachine machine;
  machine.tool("cvn", "echo 'specs/r1.md exists' >&2; exit 1");
  const std::string project = (machine.root() / "p").string();
  testing::write_file(outline_file(project), "{}");
  CommandResult r = gather_apply(machine.config(), project, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stderr_text, "specs/r1.md exists");
  EXPECT_EQ(r.hint, std::nullopt);
}

TEST(GatherSavedOutline, ReadsOnlyValidUtf8Json) {
  testing::TempDir dir;
  const std::string project = (dir.path() / "p").string();
  EXPECT_EQ(gather_saved_outline(project), std::nullopt);

  // The outer optional tells "no outline" from the JSON value null, which is a readable outline.
  // Any JSON value is accepted, not just objects. The byte 0xFF cannot occur in UTF-8, so that
  // file is refused although its brackets match, as are trailing text and an empty file.
  const std::pair<std::string, std::optional<Json>> cases[] = {
      {" \n {\"a\": [1, \"\u00E9\"]} \n\t", Json::parse(R"({"a": [1, "\u00E9"]})")},
      {"[1, 2]", Json::parse("[1, 2]")},
      {"\"text\"", Json("text")},
      {"null", Json(nullptr)},
      {"{\"a\": \"\xFF\"}", std::nullopt},
      {"{\"a\": 1} trailing", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    testing::write_file(outline_file(project), content);
    EXPECT_EQ(gather_saved_outline("  " + project + "  "), expected) << content;
  }
}

// The files the host creates take no more than the umask allows, and never more than 0644; a
// file it replaces keeps its own mode.
struct UmaskCase {
  const char* name;
  mode_t umask;
  std::optional<fs::perms> existing;  // the requirements file already there, with this mode
  fs::perms requirements;
  fs::perms cleaned_outline;  // the CLI wrote 0644 less the umask; the clean-up keeps it
};

void PrintTo(const UmaskCase& c, std::ostream* os) {
  *os << c.name;
}

// Sets the process's umask for the test and puts the old one back.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the previous one, which is the only way to learn it here.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  // A copy would restore the mask a second time, possibly after another one had been set.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Takes only the parameter interface as its second base. TestWithParam would bring in
// ::testing::Test again, which GatherExtract already has.
class Umask : public GatherExtract, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(Umask, LimitsTheFilesTheHostCreates) {
  const UmaskCase& c = GetParam();
  // Set before any file is written. The fake CLI is a child process and inherits the mask, so it
  // shapes the outline as well.
  ScopedUmask mask(c.umask);
  if (c.existing) {
    testing::write_file(source(), "earlier\n");
    // Setting permissions explicitly is not subject to the umask, so the existing file gets
    // exactly the mode of the case.
    fs::permissions(source(), *c.existing);
  }
  cli(write_outline(kStubOutline));
  ExtractResult r = extract(true, "Build a local TeamHub for operators.");
  ASSERT_TRUE(r.result.ok) << r.result.stderr_text;
  EXPECT_EQ(fs::status(source()).permissions(), c.requirements);
  EXPECT_EQ(fs::status(outline()).permissions(), c.cleaned_outline);
}

using P = fs::perms;
// A new requirements file gets 0644 less the mask: 077 leaves 0600 and 027 leaves 0640. With mask
// 0 it stays at 0644, while the outline, made by a shell redirection that starts from 0666, has
// 0666, and the clean-up keeps that. In the last case the existing 0640 survives a mask that would
// have given a new file 0600.
INSTANTIATE_TEST_SUITE_P(
    Masks, Umask,
    ::testing::Values(UmaskCase{"Usual022", 022, std::nullopt, P(0644), P(0644)},
                      UmaskCase{"Private077", 077, std::nullopt, P(0600), P(0600)},
                      UmaskCase{"Group027", 027, std::nullopt, P(0640), P(0640)},
                      UmaskCase{"Open000NoWiderThan0644", 0, std::nullopt, P(0644), P(0666)},
                      UmaskCase{"Private077KeepsAnExistingMode", 077, P(0640), P(0640), P(0600)}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
