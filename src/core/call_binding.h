// How a page call is declared: its name and its typed arguments. The command table and the
// shell's own operations both use this form, so a call's arguments are decoded, and refused, the
// same way whichever side answers it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/expected.h"
#include "core/records.h"

namespace corvane {

enum class ArgType { String, Boolean };

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;  // may be left out; a present value must still have the right type
};

struct CallBinding {
  const char* name;
  std::vector<ArgSpec> args;  // decoded in this order; the first bad one answers
};

// Why an argument was refused. The refusal is a Failure of kind kInvalid whose `detail` is the
// key and whose `code` is one of these.
enum class ArgProblem {
  kMissing,     // a required key is not there
  kNotString,   // the value is of another JSON type
  kNotBoolean,  // the value is of another JSON type
  kHoldsNul,    // a string with a NUL character, which would cut a program argument short
  kUndeclared,  // the body asked for a key the declaration does not give (of that type)
};

Failure arg_failure(ArgProblem problem, std::string key);
// The problem of a refusal made by arg_failure.
ArgProblem arg_problem(const Failure& failure);

// The answer's text for a refused argument of the call `call_name`.
std::string arg_failure_text(std::string_view call_name, const Failure& failure);

// A call's arguments once they decoded. Strings hold no NUL character. Asking for a key that the
// declaration does not give answers the kUndeclared refusal, which the call answers like a bad
// argument.
class CallArgs {
 public:
  Expected<std::string> text(const std::string& key) const;
  Expected<bool> flag(const std::string& key) const;
  // Optional arguments: nothing when they were left out.
  Expected<std::optional<std::string>> optional_text(const std::string& key) const;
  Expected<std::optional<bool>> optional_flag(const std::string& key) const;

 private:
  friend struct CallArgsDecoder;
  // Whether the declaration gives `key` with this type and optionality.
  bool declares(const std::string& key, ArgType type, bool optional) const;

  std::vector<ArgSpec> declared_;
  std::map<std::string, std::string> text_;
  std::map<std::string, bool> flag_;
};

// Decodes `args` (normally a JSON object; anything else has no keys) against the declaration.
Expected<CallArgs> decode_call_args(const CallBinding& binding, const Json& args);

// `body(values...)` with the values of every argument, or the first argument's refusal.
template <class Body, class... T>
auto with_args(Body&& body, const Expected<T>&... args)
    -> Expected<std::invoke_result_t<Body&, const T&...>> {
  const Failure* refused = nullptr;
  ((refused = refused ? refused : (args ? nullptr : &args.error())), ...);
  if (refused)
    return *refused;
  if constexpr (std::is_void_v<std::invoke_result_t<Body&, const T&...>>) {
    body(*args...);
    return {};
  } else {
    return body(*args...);
  }
}

}  // namespace corvane
