#include "support/decimal_float.h"

#include <limits>
#include <string>

#include "support/ascii_text.h"
#include "support/platform.h"

namespace corvane {
namespace {

size_t count_digits(std::string_view s, size_t from) {
  size_t n = 0;
  while (from + n < s.size() && is_ascii_digit(s[from + n]))
    ++n;
  return n;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower_char(text[i]) != lower[i])
      return false;
  }
  return true;
}

// Whether `word` is a plain decimal: sign, digits, fraction, exponent.
bool is_plain_decimal(std::string_view word) {
  size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-'))
    ++i;
  const size_t whole = count_digits(word, i);
  i += whole;
  size_t fraction = 0;
  if (i < word.size() && word[i] == '.') {
    ++i;
    fraction = count_digits(word, i);
    i += fraction;
  }
  if (whole + fraction == 0)
    return false;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
      ++i;
    const size_t exponent = count_digits(word, i);
    if (exponent == 0)
      return false;
    i += exponent;
  }
  return i == word.size();
}

}  // namespace

std::optional<float> parse_decimal_float(std::string_view word) {
  const bool negative = !word.empty() && word.front() == '-';
  const std::string_view rest =
      !word.empty() && (word.front() == '+' || word.front() == '-') ? word.substr(1) : word;
  if (equals_ascii_lower(rest, "inf") || equals_ascii_lower(rest, "infinity")) {
    const float inf = std::numeric_limits<float>::infinity();
    return negative ? -inf : inf;
  }
  if (equals_ascii_lower(rest, "nan"))
    return std::numeric_limits<float>::quiet_NaN();
  if (!is_plain_decimal(word))
    return std::nullopt;

  // The text is now known to be a plain decimal, which the C conversion reads exactly,
  // rounding to nearest; out-of-range values become infinity or zero. It must not follow the
  // host's locale (a GUI host sets one with a decimal comma).
  float value = 0;
  char buffer[64];
  if (word.size() < sizeof buffer) {
    word.copy(buffer, word.size());
    buffer[word.size()] = '\0';
    if (!c_locale_strtof(buffer, value))
      return std::nullopt;
  } else if (!c_locale_strtof(std::string(word).c_str(), value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace corvane
