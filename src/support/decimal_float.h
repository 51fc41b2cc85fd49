// Decimal numbers as tools print them, read the same way whatever the process's locale is.
#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// A decimal float as a tool prints it: optional sign, digits with optional fraction and exponent,
// or inf / infinity / nan in any letter case. Nothing else (no hex, no spaces, no locale forms).
// Reads without allocating for words of ordinary length.
std::optional<float> parse_decimal_float(std::string_view word);

}  // namespace corvane
