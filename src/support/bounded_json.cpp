#include "support/bounded_json.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size())
    return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Whether a string literal in `text` escapes half of a surrogate pair without the other half.
// The parser reports that case only in its message text, so the refusal is told apart here.
bool escapes_lone_surrogate(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        ++i;
        continue;
      }
      auto unit = hex4(text, i + 2);
      if (!unit)
        return false;
      i += 5;
      if (*unit >= 0xDC00 && *unit <= 0xDFFF)
        return true;
      if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        const bool escape_follows =
            i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u';
        auto low = escape_follows ? hex4(text, i + 3) : std::nullopt;
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
          return true;
        i += 6;
      }
    }
  }
  return false;
}

}  // namespace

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
    // Only the text the parser has read can hold what stopped it.
    const std::size_t read = std::min<std::size_t>(e.byte, text.size());
    if (escapes_lone_surrogate(text.substr(0, read)))
      return JsonRefusal{Kind::LoneSurrogate, "a string holds a lone surrogate"};
    return JsonRefusal{Kind::Invalid, "not valid JSON"};
  }
}

}  // namespace corvane
