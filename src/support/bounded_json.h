// JSON from outside the host (files, the page, the command line) read with limits: converting,
// copying or printing a value recurses once per nesting level, so a deep document would
// otherwise overflow the stack long after it parsed.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

struct JsonLimits {
  std::size_t max_bytes = 16 * 1024 * 1024;
  int max_depth = 64;  // arrays and objects inside each other
};

// Why a text was not accepted: the kind, and a short phrase for error messages.
struct JsonRefusal {
  enum class Kind { TooLarge, TooDeep, LoneSurrogate, Invalid };
  Kind kind = Kind::Invalid;
  std::string reason;
};

// One JSON value (surrounding white space allowed), or why it was refused.
std::variant<nlohmann::json, JsonRefusal> parse_bounded_json(std::string_view text,
                                                             const JsonLimits& limits = {});

}  // namespace corvane
