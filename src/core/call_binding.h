// How a page call is declared: its name, its typed arguments and where it runs. The command
// table and the shell's own operations both use this form, so a call's arguments are decoded,
// and refused, the same way whichever side answers it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/records.h"

namespace corvane {

enum class ArgType { String, Boolean };

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;  // may be left out; a present value must still have the right type
};

enum class RunsOn {
  Worker,    // a thread of its own, so the UI thread never waits for its children
  UiThread,  // where the bridge delivers the call
};

struct CallBinding {
  const char* name;
  std::vector<ArgSpec> args;  // decoded in this order; the first bad one answers
  RunsOn runs_on;
};

// A call's arguments once they decoded. Strings hold no NUL character.
class CallArgs {
 public:
  // The values of required arguments (asking for an undeclared one throws std::out_of_range).
  const std::string& text(const std::string& key) const { return text_.at(key); }
  bool flag(const std::string& key) const { return flag_.at(key); }
  // An optional string argument, or nothing when it was left out.
  std::optional<std::string> optional_text(const std::string& key) const;

 private:
  friend struct CallArgsDecoder;
  std::map<std::string, std::string> text_;
  std::map<std::string, bool> flag_;
};

// Why an argument was refused, with the key it concerns.
struct ArgError {
  enum class Kind { Missing, NotString, NotBoolean, HoldsNul };
  Kind kind;
  std::string key;
};

// The bridge's text for a refused argument of the call `call_name`.
std::string arg_error_text(std::string_view call_name, const ArgError& error);

// Decodes `args` (normally a JSON object; anything else has no keys) against the declaration.
std::variant<CallArgs, ArgError> decode_call_args(const CallBinding& binding, const Json& args);

// The same, with the refusal already turned into the bridge's text.
std::variant<CallArgs, std::string> decode_call(const CallBinding& binding, const Json& args);

}  // namespace corvane
