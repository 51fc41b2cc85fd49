/*
 * Turns the JSON arguments of a page call into typed values, or into a refusal and its wording.
 * Decoding walks the declaration rather than the JSON and keeps a copy of it in the result, so the
 * getters can check what a command body asks for before they touch the stored values. A refusal
 * travels as a Failure carrying the key and the problem, and becomes a sentence only in
 * arg_failure_text.
 */
#include "core/call_binding.h"

#include <algorithm>

namespace corvane {

struct CallArgsDecoder {
  static Expected<CallArgs> decode(const CallBinding& binding, const Json& args) {
    CallArgs out;
    out.declared_ = binding.args;
    for (const ArgSpec& arg : binding.args) {
      // Keys in `args` that the declaration lacks are never looked at. An optional key present
      // with null does not count as left out: it goes on to the type check and is refused.
      if (!args.is_object() || !args.contains(arg.key)) {
        if (arg.optional)
          continue;
        return arg_failure(ArgProblem::kMissing, arg.key);
      }
      const Json& value = args.at(arg.key);
      if (arg.type == ArgType::String) {
        if (!value.is_string())
          return arg_failure(ArgProblem::kNotString, arg.key);
        const auto& text = value.get_ref<const std::string&>();
        // No program argument or file name can hold a NUL: it would silently cut the text.
        if (text.find('\0') != std::string::npos)
          return arg_failure(ArgProblem::kHoldsNul, arg.key);
        out.text_[arg.key] = text;
      } else {
        // Nothing is converted: 1 or "true" is refused here.
        if (!value.is_boolean())
          return arg_failure(ArgProblem::kNotBoolean, arg.key);
        out.flag_[arg.key] = value.get<bool>();
      }
    }
    return out;
  }
};

Failure arg_failure(ArgProblem problem, std::string key) {
  // The problem travels as a number in `code`. kMissing is 0, which is also the default code, so
  // arg_problem means something only for failures made here.
  return Failure::of(FailureKind::kInvalid, std::move(key), static_cast<int>(problem));
}

ArgProblem arg_problem(const Failure& failure) {
  return static_cast<ArgProblem>(failure.code);
}

// Optionality has to match as well: text() on an optional string answers kUndeclared even when the
// page sent a value.
bool CallArgs::declares(const std::string& key, ArgType type, bool optional) const {
  // std::ranges algorithms are missing from the libc++ the portable build uses.
  return std::any_of(declared_.begin(), declared_.end(), [&](const ArgSpec& arg) {
    return key == arg.key && arg.type == type && arg.optional == optional;
  });
}

Expected<std::string> CallArgs::text(const std::string& key) const {
  if (!declares(key, ArgType::String, false))
    return arg_failure(ArgProblem::kUndeclared, key);
  // at() finds the key, because decoding refuses a call that lacks a required one.
  return text_.at(key);
}

Expected<bool> CallArgs::flag(const std::string& key) const {
  if (!declares(key, ArgType::Boolean, false))
    return arg_failure(ArgProblem::kUndeclared, key);
  return flag_.at(key);
}

Expected<std::optional<std::string>> CallArgs::optional_text(const std::string& key) const {
  if (!declares(key, ArgType::String, true))
    return arg_failure(ArgProblem::kUndeclared, key);
  // A declared optional key that is not in the map was skipped by the decoder, so it was left out.
  auto found = text_.find(key);
  return found == text_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

Expected<std::optional<bool>> CallArgs::optional_flag(const std::string& key) const {
  if (!declares(key, ArgType::Boolean, true))
    return arg_failure(ArgProblem::kUndeclared, key);
  auto found = flag_.find(key);
  return found == flag_.end() ? std::nullopt : std::optional<bool>(found->second);
}

std::string arg_failure_text(std::string_view call_name, const Failure& failure) {
  const std::string& key = failure.detail;
  std::string text = "invalid args `" + key + "` for command `" + std::string(call_name) + "`: ";
  switch (arg_problem(failure)) {
    case ArgProblem::kMissing:
      return text + "missing required key " + key;
    case ArgProblem::kNotString:
      return text + "expected a string";
    case ArgProblem::kNotBoolean:
      return text + "expected a boolean";
    case ArgProblem::kHoldsNul:
      return text + "contains a NUL character";
    case ArgProblem::kUndeclared:
      break;
  }
  return text + "not an argument of this command";
}

Expected<CallArgs> decode_call_args(const CallBinding& binding, const Json& args) {
  return CallArgsDecoder::decode(binding, args);
}

}  // namespace corvane
