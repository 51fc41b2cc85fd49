// Hostile input from outside the host: outline files that are too deep, too large, cut short or of
// the wrong shape; page calls with deep arguments, NUL characters or lone surrogates; project
// paths that are not full paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "commands/dispatcher.h"
#include "commands/gather_files.h"
#include "commands/install_log.h"
#include "commands/project_commands.h"
#include "dispatch_run.h"
#include "fake_cli.h"
#include "shell/bridge.h"
#include "support/bounded_json.h"
#include "test_support.h"

namespace corvane {
namespace {

using testing::CallLog;
using testing::FakeMachine;
namespace fs = std::filesystem;

// The depth is the number of containers, the innermost empty one included: nested_arrays(3) is
// "[[[]]]".
std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// nested_objects(2) gives {"a":{"a":1}}. The 1 in the middle is a scalar and adds no level.
std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i)
    text += "{\"a\":";
  text += "1";
  return text + std::string(depth, '}');
}

// Stays below the size asked for. For 9 bytes the text grows from "[" to "[{}," and "[{},{},", and
// the last comma then becomes the closing bracket, giving the 7 bytes "[{},{}]". The size has to
// be more than 5: with no entry added, the opening bracket itself would be overwritten.
std::string empty_objects(size_t bytes) {
  std::string text = "[";
  while (text.size() + 4 < bytes)
    text += "{},";
  text.back() = ']';
  return text;
}

// A well-formed outline of about `bytes` bytes.
std::string outline_of(size_t bytes) {
  std::string text = R"({"product_name": "Acme", "requirements": [)";
  // The size is checked before an entry is added, so the result reaches the size asked for and can
  // pass it by part of an entry and the closing "]}". The ids count up from R0.
  for (int i = 0; text.size() < bytes; ++i) {
    text += (i ? ", " : "") + std::string(R"({"id": "R)") + std::to_string(i) +
            R"(", "title": "Capture results", "shall": "The system SHALL capture results."})";
  }
  return text + "]}";
}

constexpr const char* kExtractFailed =
    "Extract failed. Upgrade the CLI, then click Extract outline again.";
constexpr const char* kMoveAside = "Move it out of the way, then try again.";
constexpr const char* kNotRegular = "$OUTLINE is not a regular file.";

// What stands at .cvn/gather/outline.json and what each command answers for it. `make` is shell
// code that puts it at "$outline" (the content, when there is one, is in "$fixture"); the test runs
// it first, and the CLI runs it again during the extraction unless the file is `left_over`, in
// which case the CLI exits 0 without writing.
struct HostileOutline {
  const char* name;
  // A function, so that texts of many megabytes are built only when their case runs, not when the
  // table is set up.
  std::function<std::string()> content;
  std::string make;
  bool readable;                            // gather_saved_outline answers a value
  std::optional<std::string> refused;       // gather_apply's answer when it does not run the CLI
  std::optional<std::string> extract_hint;  // gather_extract's, when it fails
  // Compared in full with the extraction's error text after $OUTLINE is filled in. Empty means
  // that nothing may be reported there, even when the extraction fails.
  std::string extract_stderr;
  bool left_over = false;
};

const std::string kCopy = "cp \"$fixture\" \"$outline\"";
const std::string kNoOutline = "No saved outline. Extract first.";

// In each row, an outline that can be read is also one that apply accepts. The rows with 64 and 65
// levels stand on both sides of the depth limit. The 24 MB outline is well formed and fails on
// size alone, with its own text for each command. Wrong types are not a reason to refuse: those
// outlines are read, applied and extracted.
const HostileOutline kHostileOutlines[] = {
    {"2 MB of empty objects", [] { return empty_objects(2 * 1024 * 1024); }, kCopy, true,
     std::nullopt, std::nullopt, ""},
    {"60,000 nested arrays", [] { return nested_arrays(60000); }, kCopy, false, kNoOutline,
     kExtractFailed, ""},
    {"deep objects", [] { return nested_objects(5000); }, kCopy, false, kNoOutline, kExtractFailed,
     ""},
    {"65 levels", [] { return nested_arrays(65); }, kCopy, false, kNoOutline, kExtractFailed, ""},
    {"64 levels", [] { return nested_arrays(64); }, kCopy, true, std::nullopt, std::nullopt, ""},
    {"a valid 24 MB outline", [] { return outline_of(24 * 1024 * 1024); }, kCopy, false,
     "The outline is larger than 16 MB; paste fewer requirements at a time and extract again.",
     "The outline is larger than 16 MB; paste fewer requirements at a time, then click Extract "
     "outline again.",
     ""},
    {"a number no double holds", [] { return std::string(R"({"n": 1e400})"); }, kCopy, false,
     kNoOutline, kExtractFailed, ""},
    {"cut short", [] { return std::string(R"({"product_name": "Acme", "requirements": [)"); },
     kCopy, false, kNoOutline, kExtractFailed, ""},
    {"cut short after deep nesting", [] { return std::string(100000, '['); }, kCopy, false,
     kNoOutline, kExtractFailed, ""},
    {"wrong types",
     [] {
       return std::string(
           R"({"product_name": 7, "tagline": [], "vision": {"x": 1}, "requirements": "none"})");
     },
     kCopy, true, std::nullopt, std::nullopt, ""},
    {"wrong element types",
     [] {
       return std::string(
           R"({"product_name": "Product", "requirements": [1, "x", null, {"title": 5, "shall": []}, {"title": "Check of", "shall": 3}]})");
     },
     kCopy, true, std::nullopt, std::nullopt, ""},
    {"a FIFO", [] { return std::string(); }, "/usr/bin/mkfifo \"$outline\"", false, kNotRegular,
     kMoveAside, kNotRegular},
    {"a link to a valid outline", [] { return std::string(R"({"product_name": "Elsewhere"})"); },
     "ln -s \"$fixture\" \"$outline\"", false, kNotRegular, kMoveAside, kNotRegular},
    {"a folder", [] { return std::string(); }, "mkdir \"$outline\"", false, kNotRegular, kMoveAside,
     kNotRegular},
    {"yesterday's outline and a CLI that exits 0 without writing",
     [] { return std::string(R"({"product_name": "Yesterday"})"); },
     kCopy + " && touch -d yesterday \"$outline\"", true, std::nullopt, kExtractFailed,
     "The CLI wrote no outline to $OUTLINE.", true},
};

void PrintTo(const HostileOutline& c, std::ostream* os) {
  *os << c.name;
}

class HostileOutlines : public ::testing::TestWithParam<HostileOutline> {
 protected:
  std::string project() const { return (machine.root() / "p").string(); }
  fs::path outline() const { return outline_file(project()); }
  fs::path fixture() const { return machine.root() / "fixture.json"; }
  // Replaces the first $OUTLINE, which is 8 characters long, with the real path. Text without it
  // comes back unchanged, so the fixed messages can go through here too.
  std::string on_machine(std::string text) const {
    if (auto at = text.find("$OUTLINE"); at != std::string::npos)
      text.replace(at, 8, outline().string());
    return text;
  }
  // Runs the case's shell code directly, without the fake CLI, so nothing is added to the call
  // log. The paths stand in single quotes and must not contain one themselves.
  void make_outline() const {
    fs::create_directories(outline().parent_path());
    const std::string script = "fixture='" + fixture().string() + "'; outline='" +
                               outline().string() + "'; " + GetParam().make;
    ASSERT_EQ(std::system(script.c_str()), 0) << script;
  }
  // Looks at the entry itself, so a link to a regular file does not count as regular.
  bool regular() const { return fs::is_regular_file(fs::symlink_status(outline())); }

  // Declared before the log, whose initializer needs the machine's root folder.
  FakeMachine machine;
  CallLog log{machine.root() / "calls"};
};

TEST_P(HostileOutlines, AnswerWithoutBlockingOrCrashing) {
  const HostileOutline& c = GetParam();
  const std::string content = c.content();
  testing::write_file(fixture(), content);
  // For a file that is left over, the CLI succeeds without touching it, which makes the old
  // outline the only one there is.
  const std::string makes = c.left_over ? "exit 0" : c.make;
  // The same script serves apply and extract. In the cases where apply runs it, it either copies
  // the same content over the outline or exits 0 at once, so what the later steps see has not
  // changed.
  machine.tool("cvn", log.preamble() + "fixture='" + fixture().string() +
                          "'\nmkdir -p \"$root/.cvn/gather\"\n" + makes);
  make_outline();

  // Reading comes first, while the file is exactly as the case made it. For the FIFO, a read that
  // waited for a writer would hang here.
  std::optional<Json> saved = gather_saved_outline(project());
  EXPECT_EQ(saved.has_value(), c.readable);

  CommandResult applied = gather_apply(machine.config(), project(), false);
  // Either the CLI ran once and succeeded, or apply refused and the log is still empty. An answer
  // alone would not show that no process was started.
  if (!c.refused) {
    EXPECT_TRUE(applied.ok) << applied.stderr_text;
    EXPECT_EQ(log.calls().size(), 1u);
  } else {
    EXPECT_EQ(applied.stderr_text, on_machine(*c.refused));
    EXPECT_TRUE(log.calls().empty()) << "the CLI must not run";
  }

  if (!regular()) {
    // Where the CLI would write into a FIFO or through a link, it is not started at all.
    const size_t calls = log.calls().size();
    ExtractResult blocked = gather_extract(machine.config(), project(), "Build a Desk.", true);
    EXPECT_FALSE(blocked.result.ok);
    EXPECT_EQ(blocked.result.stderr_text, on_machine(kNotRegular));
    EXPECT_EQ(blocked.result.hint, kMoveAside);
    EXPECT_EQ(log.calls().size(), calls);
  }

  // Two reasons to clear the path: the outline must be new to count for this extraction, and
  // mkfifo, ln and mkdir would fail on a name that is taken. After this the host meets the odd
  // file only once the CLI has finished, a different moment from the check above.
  if (!c.left_over)
    fs::remove(outline());  // the CLI puts it there again during the extraction
  ExtractResult extracted = gather_extract(machine.config(), project(), "Build a Desk.", true);
  // A case without an extraction hint is one that must succeed, so this one field decides success,
  // the presence of an outline and the branch below.
  EXPECT_EQ(extracted.result.ok, !c.extract_hint) << extracted.result.stderr_text;
  EXPECT_EQ(extracted.outline.has_value(), !c.extract_hint);
  EXPECT_EQ(extracted.result.stderr_text, on_machine(c.extract_stderr));
  if (!c.extract_hint) {
    // The stub clean-up leaves values of unexpected types alone and saves the result.
    EXPECT_EQ(Json::parse(testing::read_file(outline())), *extracted.outline);
    // The form sent to the page has to carry the same outline as the one saved on disk.
    EXPECT_EQ(extracted.to_json()["outline"].dump(), extracted.outline->dump());
  } else {
    EXPECT_EQ(extracted.result.hint, *c.extract_hint);
    EXPECT_EQ(extracted.outline_path, std::nullopt);
    // Asked again because the extraction has put the file back. Reading a FIFO or a folder for
    // this comparison would not work, so only regular files are compared with their original
    // content.
    if (regular()) {
      EXPECT_EQ(testing::read_file(outline()), content) << "a hostile file is not rewritten";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileOutlines, ::testing::ValuesIn(kHostileOutlines),
                         [](const auto& tested) { return testing::name_words(tested.param.name); });

// Install logs are read from the cache folder only when they are plain files there.
TEST(HostileInstallLogs, AnswerAtOnceWhenNotARegularFile) {
  FakeMachine machine;
  const fs::path folder = machine.home() / ".cache/corvane";
  fs::create_directories(folder);
  // A regular file with text in it, so that following the link would show up as "elsewhere" in the
  // output.
  testing::write_file(machine.root() / "elsewhere.log", "elsewhere");
  const fs::path fifo = folder / "install-20261214-101010.log";
  const fs::path link = folder / "install-20261214-111111.log";
  const fs::path subfolder = folder / "install-20261214-121212.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(machine.root() / "elsewhere.log", link);
  fs::create_directory(subfolder);
  // The three names have the same form and differ only in what stands there, so one expected
  // message fits all of them: the path followed by the reason.
  for (const fs::path& path : {fifo, link, subfolder}) {
    CommandResult read = read_install_log(path.string());
    EXPECT_FALSE(read.ok) << path;
    EXPECT_EQ(read.stdout_text, "") << path;
    EXPECT_EQ(read.stderr_text, path.string() + " is not a regular file.");
  }
}

TEST(HostileOutlinesThroughDispatch, ADeepFileAnswersNullInsteadOfEndingTheProcess) {
  FakeMachine machine;
  const std::string project = (machine.root() / "p").string();
  // The same depth as in the table above, but through the whole dispatch. An unreadable outline is
  // an ordinary answer there, so the run prints null and exits 0.
  testing::write_file(outline_file(project), nested_arrays(60000));
  auto run = testing::run_dispatch("gather_saved_outline", Json{{"path", project}}.dump(),
                                   machine.dispatch_env());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
}

TEST(BoundedJson, RefusesDeepLargeAndBrokenTextWithItsReason) {
  const std::tuple<std::string, JsonLimits, std::optional<std::string>> cases[] = {
      {nested_arrays(3), JsonLimits{100, 3}, std::nullopt},
      {nested_arrays(4), JsonLimits{100, 3}, "nested deeper than 3 levels"},
      {R"({"a": {"b": [1]}})", JsonLimits{100, 3}, std::nullopt},
      {R"({"a": {"b": [[1]]}})", JsonLimits{100, 3}, "nested deeper than 3 levels"},
      {" [1, 2] ", JsonLimits{8, 3}, std::nullopt},
      {" [1, 2]  ", JsonLimits{8, 3}, "larger than 8 bytes"},
      {R"(["\ud800"])", JsonLimits{}, "a string holds a lone surrogate"},
      {R"(["\udc00\ud800"])", JsonLimits{}, "a string holds a lone surrogate"},
      {R"(["\ud83d\ude00"])", JsonLimits{}, std::nullopt},
      {"[1,", JsonLimits{}, "not valid JSON"},
  };
  for (const auto& [text, limits, refusal] : cases) {
    auto parsed = parse_bounded_json(text, limits);
    if (!refusal) {
      // Has to stop the test on failure, since std::get on the other alternative throws.
      ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << text;
      EXPECT_EQ(std::get<Json>(parsed), Json::parse(text)) << text;
    } else {
      ASSERT_TRUE(std::holds_alternative<JsonRefusal>(parsed)) << text;
      EXPECT_EQ(std::get<JsonRefusal>(parsed).reason, *refusal) << text;
    }
  }
}

// The value comes out exactly as a plain parse builds it, whatever the shape.
TEST(BoundedJson, BuildsTheSameValueAsAPlainParse) {
  // 100000 entries, but only two levels deep. The depth limit is about nesting, so the number of
  // containers must not count against it.
  std::string flat = "[";
  for (int i = 0; i < 100000; ++i)
    flat += i ? ",{}" : "{}";
  flat += "]";
  // The plain parse is the reference, so each text has to be valid and within the default limits.
  // The integer 18446744073709551615 is 2^64 - 1, the largest an unsigned 64-bit number can hold.
  const std::pair<const char*, std::string> cases[] = {
      {"a long flat array of empty objects", flat},
      {"mixed containers",
       R"({"r": [{}, {"a": [{}, [], [[1]]]}, {"b": {"c": {}}}], "z": {"y": []}})"},
      {"every scalar", R"([1.5, -2, 18446744073709551615, true, false, null, "x\n\u00e9"])"},
      {"a repeated key keeps the last value", R"({"a": 1, "b": {}, "a": [2]})"},
      {"a lone scalar with white space", " \n 42 \t"},
      {"an empty key and empty containers", R"({"": [], "e": {}})"},
  };
  for (const auto& [name, text] : cases) {
    auto parsed = parse_bounded_json(text);
    ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << name;
    EXPECT_EQ(std::get<Json>(parsed), Json::parse(text)) << name;
  }
}

TEST(BoundedJson, AnswersTooDeepAtTheFirstContainerBeyondTheLimit) {
  using Kind = JsonRefusal::Kind;
  // The first text is 65 opening brackets followed by "1, x": the 65th bracket already decides,
  // before the x is reached. In the second the x comes right after the first bracket, so the text
  // is invalid long before it is deep. Whichever fault comes first in the text gives the answer.
  const std::pair<std::string, Kind> cases[] = {
      // Broken text after the limit is never reached.
      {nested_arrays(65).substr(0, 65) + "1, x", Kind::TooDeep},
      // Broken text before it is.
      {"[x" + nested_arrays(65), Kind::Invalid},
      // Deep in the last of many flat entries.
      {[] {
         // Each "[]," opens and closes again, which returns to level 1. The final 64 arrays inside
         // the outer one make 65 levels, one more than allowed.
         std::string text = "[";
         for (int i = 0; i < 1000; ++i)
           text += "[],";
         return text + nested_arrays(64) + "]";
       }(),
       Kind::TooDeep},
  };
  for (const auto& [text, kind] : cases) {
    auto parsed = parse_bounded_json(text);
    // Only the first 40 characters go into a failure message, because the texts run to thousands.
    ASSERT_TRUE(std::holds_alternative<JsonRefusal>(parsed)) << text.substr(0, 40);
    EXPECT_EQ(std::get<JsonRefusal>(parsed).kind, kind) << text.substr(0, 40);
  }
}

TEST(BoundedJson, TellsALoneSurrogateFromOtherBrokenText) {
  using Kind = JsonRefusal::Kind;
  const std::pair<std::string, std::optional<Kind>> cases[] = {
      {R"(["\ud800"])", Kind::LoneSurrogate},
      {R"(["\uDC00"])", Kind::LoneSurrogate},
      {R"(["\ud800\u0041"])", Kind::LoneSurrogate},
      {R"(["\ud800\\udc00"])", Kind::LoneSurrogate},  // the second half is not an escape
      {R"(["\uD83D\uDE00", "\uDBFF"])", Kind::LoneSurrogate},
      {R"({"\ud800": 1})", Kind::LoneSurrogate},  // in a key too
      {R"(["\\ud800"])", std::nullopt},           // an escaped backslash, then letters
      {R"(["\ud83d\ude00",)", Kind::Invalid},     // a whole pair, then cut short
      {R"(["\ud800\udc00" x])", Kind::Invalid},
      {R"([1, ] "\ud800")", Kind::Invalid},  // broken before the surrogate is read
      {R"(["\"\ud800"])", Kind::LoneSurrogate},
      {nested_arrays(65), Kind::TooDeep},
      {"[1e400]", Kind::Invalid},  // a number no double holds
  };
  for (const auto& [text, kind] : cases) {
    auto parsed = parse_bounded_json(text);
    if (!kind) {
      EXPECT_TRUE(std::holds_alternative<Json>(parsed)) << text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<JsonRefusal>(parsed)) << text;
    EXPECT_EQ(std::get<JsonRefusal>(parsed).kind, *kind) << text;
  }
}

TEST(HostileBridgeMessages, AreRejectedWithWhatIsWrong) {
  // The limits apply to the whole message, not to the argument: a 17 MB string passes the limit of
  // 16777216 bytes, which is 16 * 1024 * 1024. The wrapping objects count as levels as well,
  // though with 100000 arrays that makes no difference.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"links","args":{"x":)" + nested_arrays(100000) + "}}",
       "invalid bridge message: nested deeper than 64 levels"},
      {R"({"cmd":"links","args":{"x":")" + std::string(17 * 1024 * 1024, 'y') + "\"}}",
       "invalid bridge message: larger than 16777216 bytes"},
      {R"({"cmd":"open_folder","args":{"path":"/p\udc00"}})",
       "invalid bridge message: a string holds a lone surrogate"},
  };
  for (const auto& [message, error] : cases) {
    auto decoded = decode_bridge_message(message);
    // The error may be read only when there is no decoded value, so the test has to stop here
    // otherwise.
    ASSERT_FALSE(decoded) << error;
    EXPECT_EQ(bridge_failure_text(decoded.error()), error);
  }
}

TEST(HostileBridgeMessages, ANulInAnyTextArgumentRejectsTheCall) {
  FakeMachine machine;
  // The fake CLI does nothing but create this file, so its absence at the end shows that the CLI
  // was not run.
  const fs::path marker = machine.root() / "started";
  machine.tool("cvn", "touch '" + marker.string() + "'");
  // The lengths are given because a string built from a literal alone would stop at the first NUL.
  // "/tmp/p\0-h" is 6 + 1 + 2 = 9 characters; cut at the NUL it would pass as the ordinary path
  // /tmp/p. The last member is the argument that the error has to name.
  const std::tuple<const char*, Json, const char*> cases[] = {
      {"init_project",
       {{"path", std::string("/tmp/p\0-h", 9)}, {"name", "N"}, {"force", false}},
       "path"},
      {"init_project",
       {{"path", "/tmp/p"}, {"name", std::string("N\0", 2)}, {"force", false}},
       "name"},
      {"gather_extract",
       {{"path", "/tmp/p"}, {"requirements", std::string("a\0b", 3)}, {"stub", false}},
       "requirements"},
      {"open_folder", {{"path", std::string("\0", 1)}}, "path"},
  };
  for (const auto& [command, args, key] : cases) {
    auto run = testing::run_dispatch(command, args.dump(), machine.dispatch_env());
    EXPECT_EQ(run.exit_code, 2) << command;
    EXPECT_EQ(run.last_error_line(), std::string("invalid args `") + key + "` for command `" +
                                         command + "`: contains a NUL character");
  }
  EXPECT_FALSE(fs::exists(marker)) << "no process may start";
}

// A product name reaches the CLI as one value even when it looks like an option.
TEST(HostileProductNames, ReachTheCliAsTheNameItself) {
  // A name that starts with a dash is joined to its option, as in --name=-h, so the CLI cannot
  // take it for an option of its own. Trimming comes first: " -x y " becomes "-x y" and then needs
  // the joined form. A dash further in, or a leading equals sign, leaves the name as a separate
  // argument.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"-h", {"--name=-h"}},          {"--force", {"--name=--force"}},
      {" -x y ", {"--name=-x y"}},    {"Acme -x", {"--name", "Acme -x"}},
      {"=Acme", {"--name", "=Acme"}},
  };
  for (const auto& [name, expected] : cases) {
    // A new machine and log for each name, so exactly one call is expected every time.
    FakeMachine machine;
    CallLog log(machine.root() / "calls");
    machine.tool("cvn", log.preamble());
    const std::string folder = (machine.root() / "p").string();
    CommandResult r = init_project(machine.config(), folder, name, true);
    EXPECT_TRUE(r.ok) << name << ": " << r.stderr_text;
    std::vector<std::string> args = {"init", folder};
    args.insert(args.end(), expected.begin(), expected.end());
    // From the force argument of init_project. For the name "--force" the list holds both
    // --name=--force and --force, which shows that the two are kept apart.
    args.push_back("--force");
    auto calls = log.calls();
    ASSERT_EQ(calls.size(), 1u) << name;
    EXPECT_EQ(calls[0].args, args) << name;
  }
}

// With PATH unset, empty or only relative, no program is taken from the working folder: not the
// git the tools' environment asks for its exec path, not the file manager's opener, not a tool the
// check looks for. Each stand-in there leaves a mark when it runs.
struct SearchPathCase {
  const char* name;
  std::optional<std::string> path;  // nothing: unset
};

void PrintTo(const SearchPathCase& c, std::ostream* os) {
  *os << c.name;
}

class SearchPathWithoutFolders : public ::testing::TestWithParam<SearchPathCase> {};

TEST_P(SearchPathWithoutFolders, RunsNothingFromTheWorkingFolder) {
  FakeMachine machine;
  const fs::path work = machine.root() / "work";
  const fs::path marks = machine.root() / "marks";
  fs::create_directories(work / "bin");
  fs::create_directories(marks);
  for (const char* name : {"git", "xdg-open", "cvn", "python3", "pipx", "curl"}) {
    for (const fs::path& dir : {work, work / "bin"})
      testing::write_script(dir / name, "touch '" + (marks / name).string() + "'");
  }
  // Unset and empty are separate cases: a program may fall back to a default search path when the
  // variable is missing.
  if (GetParam().path)
    machine.env().set("PATH", *GetParam().path);
  else
    machine.env().unset("PATH");
  // The working folder belongs to the whole process, so it has to be put back for the tests that
  // follow. The checks come only after that, because a failing ASSERT would leave the function
  // before the folder was restored.
  const fs::path before = fs::current_path();
  fs::current_path(work);
  Answer report;
  Answer opened;
  {
    // The inner block ends the dispatcher while the working folder is still the prepared one,
    // before the marks are counted.
    Dispatcher dispatcher(machine.config());
    report = dispatcher.dispatch_and_wait("check_prerequisites", Json::object(), nullptr);
    opened = dispatcher.dispatch_and_wait("open_folder", Json{{"path", machine.home().string()}},
                                          nullptr);
  }
  fs::current_path(before);
  ASSERT_FALSE(report.rejected) << report.error;
  // A cvn lies in the working folder, so "absent" means that the check did not look there.
  EXPECT_EQ(report.value["cvnDetails"]["state"], "absent");
  EXPECT_EQ(opened.value["ok"], false);
  EXPECT_EQ(opened.value["hint"], "Could not open the folder in the file manager.");
  // Collects the names of the marks, so a failure tells which programs ran instead of only how
  // many.
  std::string ran;
  for (const auto& entry : fs::directory_iterator(marks))
    ran += entry.path().filename().string() + " ";
  EXPECT_EQ(ran, "") << "ran from the working folder";
}

INSTANTIATE_TEST_SUITE_P(Entries, SearchPathWithoutFolders,
                         ::testing::Values(SearchPathCase{"Unset", std::nullopt},
                                           SearchPathCase{"Empty", ""},
                                           SearchPathCase{"OnlyDot", "."},
                                           SearchPathCase{"EmptyEntries", "::"},
                                           SearchPathCase{"Relative", "bin"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The typed path, and the path the CLI receives (nothing: refused before any process); $HOME and
// $ROOT stand for the fake machine's folders.
struct ProjectPathCase {
  const char* name;
  std::string typed;
  std::optional<std::string> expected;
};

void PrintTo(const ProjectPathCase& c, std::ostream* os) {
  *os << c.name;
}

class ProjectPaths : public ::testing::TestWithParam<ProjectPathCase> {
 protected:
  // Replaces a name only at the start of the text, so " ~/demo " goes through untouched and
  // reaches the commands with its spaces. After one replacement the text starts with a real path,
  // so the second name cannot match as well.
  std::string on_machine(std::string text) const {
    for (const auto& [name, folder] :
         {std::pair{"$HOME", machine.home()}, {"$ROOT", machine.root()}}) {
      if (text.starts_with(name))
        text.replace(0, std::string_view(name).size(), folder.string());
    }
    return text;
  }

  FakeMachine machine;
};

TEST_P(ProjectPaths, MustBeFullPathsAfterTheHomeFolderIsExpanded) {
  CallLog log(machine.root() / "calls");
  // The preamble alone: the CLI logs its call and does nothing else.
  machine.tool("cvn", log.preamble());
  const char* const kFullPath =
      "Enter the full path of the project folder (it starts with /), or choose one with Browse.";
  const std::string typed = on_machine(GetParam().typed);
  // All four commands get the typed path before either outcome is checked. The order matters
  // below, where the first logged call is taken to be the one from init_project.
  CommandResult init = init_project(machine.config(), typed, "Demo", false);
  CommandResult apply = gather_apply(machine.config(), typed, false);
  ExtractResult extract = gather_extract(machine.config(), typed, "Build a Desk.", false);
  CommandResult open = open_folder(machine.config(), typed);
  if (!GetParam().expected) {
    // The four commands share one rule and one message, and give no hint with it.
    for (const CommandResult* r : {&init, &apply, &extract.result, &open}) {
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->stderr_text, kFullPath);
      EXPECT_EQ(r->hint, std::nullopt);
    }
    // Reading a saved outline has no way to report a reason, so a refused path looks the same as
    // no outline.
    EXPECT_EQ(gather_saved_outline(typed), std::nullopt);
    EXPECT_TRUE(log.calls().empty());
    return;
  }
  const std::string expected = on_machine(*GetParam().expected);
  auto calls = log.calls();
  ASSERT_FALSE(calls.empty());
  // The CLI receives the trimmed and expanded path, not the typed one, and a space in it does not
  // split the argument.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"init", expected, "--name", "Demo"}));
  EXPECT_EQ(init.hint,
            "Next: gather Quorvex-shaped specs from natural language, or skip to the "
            "terminal in `" +
                expected + "`.");
}

// Trimming comes first and then the home folder: " ~/demo " becomes "~/demo" and then $HOME/demo.
// Only a "~" that stands alone or before a slash is expanded, so "~other/demo" does not become a
// full path and is refused like "projects/demo". "-h" and "--help" fail the same rule, since they
// do not start with a slash, and so cannot reach the CLI as options.
INSTANTIATE_TEST_SUITE_P(
    Typed, ProjectPaths,
    ::testing::Values(ProjectPathCase{"ShortOption", "-h", std::nullopt},
                      ProjectPathCase{"LongOption", "--help", std::nullopt},
                      ProjectPathCase{"Relative", "projects/demo", std::nullopt},
                      ProjectPathCase{"DotRelative", "./demo", std::nullopt},
                      ProjectPathCase{"AnotherUsersHome", "~other/demo", std::nullopt},
                      ProjectPathCase{"InTheHomeFolderWithSpacesAround", " ~/demo ", "$HOME/demo"},
                      ProjectPathCase{"TheHomeFolder", "~", "$HOME"},
                      ProjectPathCase{"FullPathWithASpace", "$ROOT/full path", "$ROOT/full path"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
