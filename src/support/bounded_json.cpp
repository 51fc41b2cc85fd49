#include "support/bounded_json.h"

namespace corvane {

std::variant<nlohmann::json, JsonRefusal> parse_bounded_json(std::string_view text,
                                                             const JsonLimits& limits) {
  using Kind = JsonRefusal::Kind;
  if (text.size() > limits.max_bytes) {
    return JsonRefusal{Kind::TooLarge,
                       "larger than " + std::to_string(limits.max_bytes) + " bytes"};
  }
  // The parser itself keeps its own stack; the callback only sees how deep it is and drops a
  // container that is too deep, so no deep value is ever built.
  bool too_deep = false;
  auto limit_depth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= limits.max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), limit_depth);
    if (too_deep) {
      return JsonRefusal{Kind::TooDeep,
                         "nested deeper than " + std::to_string(limits.max_depth) + " levels"};
    }
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    const std::string what = e.what();
    if (what.find("surrogate") != std::string::npos)
      return JsonRefusal{Kind::Invalid, "a string holds a lone surrogate"};
    return JsonRefusal{Kind::Invalid, "not valid JSON"};
  }
}

}  // namespace corvane
