// The one decoder of page-call arguments, for commands and shell operations alike.
#include "core/call_binding.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The third field marks source as optional; path and force are required. The order of this list is
// the order in which the refusals below are expected.
const CallBinding kInit{
    "init_project",
    {{"path", ArgType::String}, {"force", ArgType::Boolean}, {"source", ArgType::String, true}},
    RunsOn::Worker};

// Each case expects one exact text, so the order of checks is pinned along with the wording. A
// null path counts as mistyped rather than missing, and neither 1 nor "true" passes for a boolean.
TEST(DecodeCall, RefusesTheFirstBadArgumentInDeclaredOrder) {
  // The explicit length of 5 keeps the NUL and what follows it. Built from the literal alone, the
  // string would end at the NUL and be a valid /p.
  const std::string nul_path("/p\0-h", 5);
  struct Case {
    Json args;
    const char* error;
  } cases[] = {
      {Json::object(), "invalid args `path` for command `init_project`: missing required key path"},
      {Json{{"force", "yes"}},  // path comes first, whatever else is wrong
       "invalid args `path` for command `init_project`: missing required key path"},
      {Json{{"path", 7}, {"force", true}},
       "invalid args `path` for command `init_project`: expected a string"},
      {Json{{"path", nullptr}, {"force", true}},
       "invalid args `path` for command `init_project`: expected a string"},
      {Json{{"path", nul_path}, {"force", true}},
       "invalid args `path` for command `init_project`: contains a NUL character"},
      {Json{{"path", "/p"}},
       "invalid args `force` for command `init_project`: missing required key force"},
      {Json{{"path", "/p"}, {"force", "true"}},
       "invalid args `force` for command `init_project`: expected a boolean"},
      {Json{{"path", "/p"}, {"force", 1}},
       "invalid args `force` for command `init_project`: expected a boolean"},
      // An optional argument may be missing, never mistyped or cut by a NUL.
      {Json{{"path", "/p"}, {"force", false}, {"source", false}},
       "invalid args `source` for command `init_project`: expected a string"},
      {Json{{"path", "/p"}, {"force", false}, {"source", std::string("a\0", 2)}},
       "invalid args `source` for command `init_project`: contains a NUL character"},
      // Arguments that are not an object hold no keys.
      {Json::array({"/p", true}),
       "invalid args `path` for command `init_project`: missing required key path"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_call(kInit, c.args);
    // The variant holds a string when the call is refused. The assertion has to come first, since
    // std::get throws when the other alternative is held.
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.args.dump();
    EXPECT_EQ(std::get<std::string>(decoded), c.error) << c.args.dump();
  }
}

// The undeclared key extra does not cause a refusal, and a missing optional argument reads as
// nullopt rather than as an empty string.
TEST(DecodeCall, HandsOverTheValuesExactlyAsSent) {
  auto decoded = decode_call(kInit, Json{{"path", "  ~/p é "}, {"force", true}, {"extra", 1}});
  // The message after the assertion is evaluated only when it fails, which is when the variant
  // does hold the string.
  ASSERT_TRUE(std::holds_alternative<CallArgs>(decoded)) << std::get<std::string>(decoded);
  const CallArgs& args = std::get<CallArgs>(decoded);
  EXPECT_EQ(args.text("path"), "  ~/p é ");  // not trimmed: each body trims its own
  EXPECT_TRUE(args.flag("force"));
  EXPECT_EQ(args.optional_text("source"), std::nullopt);

  auto with_source =
      decode_call(kInit, Json{{"path", "/p"}, {"force", false}, {"source", "/tmp/cli.whl"}});
  ASSERT_TRUE(std::holds_alternative<CallArgs>(with_source));
  EXPECT_EQ(std::get<CallArgs>(with_source).optional_text("source"), "/tmp/cli.whl");
  // A force that was sent as false must read as false: the flag is the value, not the presence of
  // the key.
  EXPECT_FALSE(std::get<CallArgs>(with_source).flag("force"));
}

TEST(DecodeCall, TheRefusalIsAValueTurnedIntoTextAtTheEdge) {
  auto decoded = decode_call_args(kInit, Json{{"path", "/p"}, {"force", "no"}});
  ASSERT_TRUE(std::holds_alternative<ArgError>(decoded));
  const ArgError& error = std::get<ArgError>(decoded);
  // The error carries only the kind and the key. The command's name is added by arg_error_text,
  // which is why the same kind of value can also be worded for a shell operation below.
  EXPECT_EQ(error.kind, ArgError::Kind::NotBoolean);
  EXPECT_EQ(error.key, "force");
  EXPECT_EQ(arg_error_text("shell.open_url", ArgError{ArgError::Kind::HoldsNul, "url"}),
            "invalid args `url` for command `shell.open_url`: contains a NUL character");
}

}  // namespace
}  // namespace corvane
