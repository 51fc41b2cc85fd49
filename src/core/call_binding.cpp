/*
 * Turns a page call's JSON arguments into typed values, following the call's declaration. Decoding
 * walks the declared arguments and stops at the first refusal, so a caller gets either a complete
 * set or one error, never a partial set. Keys that are not declared are ignored.
 */
#include "core/call_binding.h"

namespace corvane {

// CallArgs names this struct as its friend, which is what lets it fill the private maps.
struct CallArgsDecoder {
  static std::variant<CallArgs, ArgError> decode(const CallBinding& binding, const Json& args) {
    using Kind = ArgError::Kind;
    CallArgs out;
    for (const ArgSpec& arg : binding.args) {
      // If the arguments are no object, a required key is reported missing and an optional one is
      // skipped.
      if (!args.is_object() || !args.contains(arg.key)) {
        if (arg.optional)
          continue;
        return ArgError{Kind::Missing, arg.key};
      }
      const Json& value = args.at(arg.key);
      if (arg.type == ArgType::String) {
        // A null counts as present, so it is refused here even for an optional argument.
        if (!value.is_string())
          return ArgError{Kind::NotString, arg.key};
        const auto& text = value.get_ref<const std::string&>();
        // No program argument or file name can hold a NUL: it would silently cut the text.
        if (text.find('\0') != std::string::npos)
          return ArgError{Kind::HoldsNul, arg.key};
        out.text_[arg.key] = text;
      } else {
        if (!value.is_boolean())
          return ArgError{Kind::NotBoolean, arg.key};
        out.flag_[arg.key] = value.get<bool>();
      }
    }
    return out;
  }
};

std::optional<std::string> CallArgs::optional_text(const std::string& key) const {
  auto found = text_.find(key);
  if (found == text_.end())
    return std::nullopt;
  return found->second;
}

std::string arg_error_text(std::string_view call_name, const ArgError& error) {
  // A missing `path` for a call `x` reads: invalid args `path` for command `x`: missing required
  // key path.
  std::string text =
      "invalid args `" + error.key + "` for command `" + std::string(call_name) + "`: ";
  switch (error.kind) {
    case ArgError::Kind::Missing:
      return text + "missing required key " + error.key;
    case ArgError::Kind::NotString:
      return text + "expected a string";
    case ArgError::Kind::NotBoolean:
      return text + "expected a boolean";
    case ArgError::Kind::HoldsNul:
      return text + "contains a NUL character";
  }
  return text;
}

std::variant<CallArgs, ArgError> decode_call_args(const CallBinding& binding, const Json& args) {
  return CallArgsDecoder::decode(binding, args);
}

std::variant<CallArgs, std::string> decode_call(const CallBinding& binding, const Json& args) {
  auto decoded = decode_call_args(binding, args);
  if (auto* error = std::get_if<ArgError>(&decoded))
    return arg_error_text(binding.name, *error);
  return std::move(std::get<CallArgs>(decoded));
}

}  // namespace corvane
