// Hostile input from outside the host: outline files that are too deep, too large, cut short or of
// the wrong shape; page calls with deep arguments, NUL characters or lone surrogates; project
// paths that are not full paths.
#include <gtest/gtest.h>

#include <functional>

#include "commands/gather_files.h"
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

std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i)
    text += "{\"a\":";
  text += "1";
  return text + std::string(depth, '}');
}

struct HostileOutline {
  const char* name;
  std::function<std::string()> content;
  bool readable;
};

const HostileOutline kHostileOutlines[] = {
    {"60,000 nested arrays", [] { return nested_arrays(60000); }, false},
    {"deep objects", [] { return nested_objects(5000); }, false},
    {"65 levels", [] { return nested_arrays(65); }, false},
    {"64 levels", [] { return nested_arrays(64); }, true},
    {"over 16 MiB", [] { return "\"" + std::string(16 * 1024 * 1024, 'x') + "\""; }, false},
    {"cut short", [] { return std::string(R"({"product_name": "Acme", "requirements": [)"); },
     false},
    {"cut short after deep nesting", [] { return std::string(100000, '['); }, false},
    {"wrong types",
     [] {
       return std::string(
           R"({"product_name": 7, "tagline": [], "vision": {"x": 1}, "requirements": "none"})");
     },
     true},
    {"wrong element types",
     [] {
       return std::string(
           R"({"product_name": "Product", "requirements": [1, "x", null, {"title": 5, "shall": []}, {"title": "Check of", "shall": 3}]})");
     },
     true},
};

void PrintTo(const HostileOutline& c, std::ostream* os) {
  *os << c.name;
}

class HostileOutlines : public ::testing::TestWithParam<HostileOutline> {
 protected:
  std::string project() const { return (machine.root() / "p").string(); }
  fs::path outline() const { return outline_file(project()); }

  FakeMachine machine;
  CallLog log{machine.root() / "calls"};
};

TEST_P(HostileOutlines, AreUnreadableOrReadWithoutCrashing) {
  // The CLI leaves the hostile outline behind, as a compromised or broken one would.
  const fs::path fixture = machine.root() / "fixture.json";
  machine.tool("cvn", log.preamble() + "mkdir -p \"$root/.cvn/gather\"; cp '" + fixture.string() +
                          "' \"$outline\"");
  const HostileOutline& c = GetParam();
  const std::string content = c.content();
  testing::write_file(fixture, content);
  testing::write_file(outline(), content);

  std::optional<Json> saved = gather_saved_outline(project());
  EXPECT_EQ(saved.has_value(), c.readable);

  const size_t calls_before = log.calls().size();
  CommandResult applied = gather_apply(machine.config(), project(), false);
  if (c.readable) {
    EXPECT_TRUE(applied.ok) << applied.stderr_text;
    EXPECT_EQ(log.calls().size(), calls_before + 1);
  } else {
    EXPECT_EQ(applied.stderr_text, "No saved outline. Extract first.");
    EXPECT_EQ(log.calls().size(), calls_before) << "the CLI must not run";
  }

  fs::remove(outline());
  ExtractResult extracted = gather_extract(machine.config(), project(), "Build a Desk.", true);
  EXPECT_EQ(extracted.result.ok, c.readable) << extracted.result.stderr_text;
  EXPECT_EQ(extracted.outline.has_value(), c.readable);
  if (c.readable) {
    // The stub clean-up leaves values of unexpected types alone and saves the result.
    EXPECT_EQ(Json::parse(testing::read_file(outline())), *extracted.outline);
    EXPECT_EQ(extracted.to_json()["outline"].dump(), extracted.outline->dump());
  } else {
    EXPECT_EQ(extracted.result.hint,
              "Extract failed. Upgrade the CLI, then click Extract outline again.");
    EXPECT_EQ(testing::read_file(outline()), content) << "a hostile file is not rewritten";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileOutlines, ::testing::ValuesIn(kHostileOutlines),
                         [](const auto& info) { return testing::name_words(info.param.name); });

TEST(HostileOutlinesThroughDispatch, ADeepFileAnswersNullInsteadOfEndingTheProcess) {
  FakeMachine machine;
  const std::string project = (machine.root() / "p").string();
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
  std::string flat = "[";
  for (int i = 0; i < 100000; ++i)
    flat += i ? ",{}" : "{}";
  flat += "]";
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
  const std::pair<std::string, Kind> cases[] = {
      // Broken text after the limit is never reached.
      {nested_arrays(65).substr(0, 65) + "1, x", Kind::TooDeep},
      // Broken text before it is.
      {"[x" + nested_arrays(65), Kind::Invalid},
      // Deep in the last of many flat entries.
      {[] {
         std::string text = "[";
         for (int i = 0; i < 1000; ++i)
           text += "[],";
         return text + nested_arrays(64) + "]";
       }(),
       Kind::TooDeep},
  };
  for (const auto& [text, kind] : cases) {
    auto parsed = parse_bounded_json(text);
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
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << error;
    EXPECT_EQ(std::get<std::string>(decoded), error);
  }
}

TEST(HostileBridgeMessages, ANulInAnyTextArgumentRejectsTheCall) {
  FakeMachine machine;
  const fs::path marker = machine.root() / "started";
  machine.tool("cvn", "touch '" + marker.string() + "'");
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
  machine.tool("cvn", log.preamble());
  const char* const kFullPath =
      "Enter the full path of the project folder (it starts with /), or choose one with Browse.";
  const std::string typed = on_machine(GetParam().typed);
  CommandResult init = init_project(machine.config(), typed, "Demo", false);
  CommandResult apply = gather_apply(machine.config(), typed, false);
  ExtractResult extract = gather_extract(machine.config(), typed, "Build a Desk.", false);
  CommandResult open = open_folder(typed);
  if (!GetParam().expected) {
    for (const CommandResult* r : {&init, &apply, &extract.result, &open}) {
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->stderr_text, kFullPath);
      EXPECT_EQ(r->hint, std::nullopt);
    }
    EXPECT_EQ(gather_saved_outline(typed), std::nullopt);
    EXPECT_TRUE(log.calls().empty());
    return;
  }
  const std::string expected = on_machine(*GetParam().expected);
  auto calls = log.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"init", expected, "--name", "Demo"}));
  EXPECT_EQ(init.hint,
            "Next: gather Quorvex-shaped specs from natural language, or skip to the "
            "terminal in `" +
                expected + "`.");
}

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
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
