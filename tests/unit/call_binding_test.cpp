// The one decoder of page-call arguments, for commands and shell operations alike.
#include "core/call_binding.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

namespace corvane {
namespace {

// One argument of each sort the tests need: a required string, a required flag and, marked by the
// trailing true, an optional string. The order path, force, source decides which refusal comes
// first, so changing it changes the expected texts below.
const CallBinding kInit{
    "init_project",
    {{"path", ArgType::String}, {"force", ArgType::Boolean}, {"source", ArgType::String, true}}};

// Gives the refusal's text, or "decoded" when the arguments are accepted, so a case that wrongly
// passes shows up as a plain text mismatch.
std::string refusal(const Json& args) {
  auto decoded = decode_call_args(kInit, args);
  if (decoded)
    return "decoded";
  return arg_failure_text(kInit.name, decoded.error());
}

TEST(DecodeCall, RefusesTheFirstBadArgumentInDeclaredOrder) {
  // The length of 5 keeps the NUL and the two characters after it. Built from the literal alone,
  // the string would end at "/p", a valid path, and the NUL case would test nothing.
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
  for (const auto& c : cases)
    EXPECT_EQ(refusal(c.args), c.error) << c.args.dump();
}

TEST(DecodeCall, HandsOverTheValuesExactlyAsSent) {
  // The undeclared key "extra" does not make decoding fail; it is simply not available through the
  // declaration.
  auto decoded = decode_call_args(kInit, Json{{"path", "  ~/p é "}, {"force", true}, {"extra", 1}});
  ASSERT_TRUE(decoded) << arg_failure_text(kInit.name, decoded.error());
  EXPECT_EQ(decoded->text("path").value_or(""), "  ~/p é ");  // not trimmed: each body trims
  // The fallback is the opposite of the expected value, here and for the false flag below, so a
  // refused lookup cannot pass for the right answer.
  EXPECT_TRUE(decoded->flag("force").value_or(false));
  // The answer has two layers: the outer one says that `source` may be asked for as an optional
  // string, the inner one whether it was sent. Here the first holds a value and the second is
  // empty.
  ASSERT_TRUE(decoded->optional_text("source"));
  EXPECT_EQ(*decoded->optional_text("source"), std::nullopt);

  auto with_source =
      decode_call_args(kInit, Json{{"path", "/p"}, {"force", false}, {"source", "/tmp/cli.whl"}});
  ASSERT_TRUE(with_source);
  EXPECT_EQ(with_source->optional_text("source").value_or(std::nullopt), "/tmp/cli.whl");
  EXPECT_FALSE(with_source->flag("force").value_or(true));
}

TEST(DecodeCall, TheRefusalIsAValueTurnedIntoTextAtTheEdge) {
  auto decoded = decode_call_args(kInit, Json{{"path", "/p"}, {"force", "no"}});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, FailureKind::kInvalid);
  EXPECT_EQ(arg_problem(decoded.error()), ArgProblem::kNotBoolean);
  EXPECT_EQ(decoded.error().detail, "force");
  // The failure carries only the problem and the key; the command's name joins them when the text
  // is made. So a failure built by hand can be worded for a command that kInit does not describe.
  EXPECT_EQ(arg_failure_text("shell.open_url", arg_failure(ArgProblem::kHoldsNul, "url")),
            "invalid args `url` for command `shell.open_url`: contains a NUL character");
}

// A body that asks for what its declaration does not give gets a refusal, never an exception.
struct AskCase {
  const char* label;
  std::function<bool(const CallArgs&)> ask;  // true when the answer is the kUndeclared refusal
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter; without
// it, it would fall back to dumping the struct's bytes.
void PrintTo(const AskCase& c, std::ostream* out) {
  *out << c.label;
}

class AskingForAnArgument : public ::testing::TestWithParam<AskCase> {};

// Checks the key as well as the problem, so a refusal about some other argument does not count.
bool undeclared(const Failure& failure, const char* key) {
  return arg_problem(failure) == ArgProblem::kUndeclared && failure.detail == key;
}

TEST_P(AskingForAnArgument, ThatTheDeclarationDoesNotGiveIsRefused) {
  // "name" is sent although kInit lacks it, which lets the first case show that being sent is not
  // enough. Decoding must succeed here, since the refusals under test come from the later lookups.
  auto decoded = decode_call_args(kInit, Json{{"path", "/p"}, {"force", true}, {"name", "x"}});
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(GetParam().ask(*decoded));
}

// Each entry looks up a key through an accessor that does not fit its declaration, by type, by
// being optional or by not being declared at all. `!v` stands first in each so that error() is
// read only when there is a refusal.
const AskCase kAsks[] = {
    {"a string that was sent but not declared",
     [](const CallArgs& a) {
       auto v = a.text("name");
       return !v && undeclared(v.error(), "name");
     }},
    {"a flag by the name of a string",
     [](const CallArgs& a) {
       auto v = a.flag("path");
       return !v && undeclared(v.error(), "path");
     }},
    {"a string by the name of a flag",
     [](const CallArgs& a) {
       auto v = a.text("force");
       return !v && undeclared(v.error(), "force");
     }},
    {"an optional string as a required one",
     [](const CallArgs& a) {
       auto v = a.text("source");
       return !v && undeclared(v.error(), "source");
     }},
    {"a required string as an optional one",
     [](const CallArgs& a) {
       auto v = a.optional_text("path");
       return !v && undeclared(v.error(), "path");
     }},
    {"an optional flag never declared",
     [](const CallArgs& a) {
       auto v = a.optional_flag("repair");
       return !v && undeclared(v.error(), "repair");
     }},
};

INSTANTIATE_TEST_SUITE_P(CallArgs, AskingForAnArgument, ::testing::ValuesIn(kAsks),
                         [](const auto& tested) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and the labels contain spaces.
                           return testing::name_words(tested.param.label);
                         });

TEST(WithArgs, CallsTheBodyWithEveryValueOrAnswersTheFirstRefusal) {
  auto decoded = decode_call_args(kInit, Json{{"path", "/p"}, {"force", true}});
  ASSERT_TRUE(decoded);
  const CallArgs& a = *decoded;
  // Counts the runs of the body across the three calls below; the final value of 1 shows that
  // neither refused call reached it.
  int calls = 0;
  auto body = [&](const std::string& path, bool force) {
    ++calls;
    return path + (force ? " forced" : "");
  };
  Expected<std::string> made = with_args(body, a.text("path"), a.flag("force"));
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "/p forced");
  Expected<std::string> refused = with_args(body, a.text("path"), a.flag("stub"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(arg_failure_text("init_project", refused.error()),
            "invalid args `stub` for command `init_project`: not an argument of this command");
  // Both lookups fail, and the one further left must be reported. C++ does not fix the order in
  // which the two arguments are evaluated, so the choice of "nope" over "stub" has to come from
  // with_args itself.
  Expected<std::string> first = with_args(body, a.text("nope"), a.flag("stub"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().detail, "nope");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace corvane
