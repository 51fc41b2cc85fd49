#include "installer/progress.h"

#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "installer/ascii_text.h"
#include "support/text.h"

namespace corvane {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

size_t count_digits(std::string_view s, size_t from) {
  size_t n = 0;
  while (from + n < s.size() && is_digit(s[from + n]))
    ++n;
  return n;
}

// The conversion must not follow the host's locale (a GUI host sets one with a decimal comma).
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// The last white-space separated word before the line's last percent sign, if any.
std::optional<std::string> word_before_last_percent(std::string_view line) {
  if (is_ascii(line)) {
    std::string_view text = trim_ascii(line);
    size_t sign = text.rfind('%');
    if (sign == std::string_view::npos)
      return std::nullopt;
    std::string_view before = trim_ascii(text.substr(0, sign));
    if (before.empty())
      return std::nullopt;
    size_t start = before.size();
    while (start > 0 && !is_ascii_space(before[start - 1]))
      --start;
    return std::string(before.substr(start));
  }
  std::string text = trim(line);
  size_t sign = text.rfind('%');
  if (sign == std::string::npos)
    return std::nullopt;
  std::vector<std::string> words = split_whitespace(trim(std::string_view(text).substr(0, sign)));
  if (words.empty())
    return std::nullopt;
  return words.back();
}

// The percentage a download line prints before its last percent sign; 40 when there is none.
int printed_percent(std::string_view line) {
  constexpr int kUnreadable = 40;
  std::optional<std::string> word = word_before_last_percent(line);
  if (!word)
    return kUnreadable;
  std::optional<float> value = parse_decimal_float(*word);
  if (!value)
    return kUnreadable;
  if (std::isnan(*value) || *value < 0)
    return 0;
  if (*value > 100)
    return 100;
  return static_cast<int>(std::trunc(*value));
}

}  // namespace

void emit_progress(EventSink& sink, std::string_view stage, uint8_t percent, std::string line,
                   bool done) {
  try {
    OrderedJson payload = OrderedJson::object();
    auto& fields = payload.get_ref<OrderedJson::object_t&>();
    fields.reserve(4);
    fields.emplace_back("stage", stage);
    fields.emplace_back("percent", percent);
    fields.emplace_back("line", std::move(line));
    fields.emplace_back("done", done);
    // Built once: the name is too long for the small-string buffer, and this runs per line.
    static const std::string event_name(kInstallProgressEvent);
    sink.emit(event_name, payload);
  } catch (...) {
    // An event that cannot be delivered must not stop the install.
  }
}

std::optional<float> parse_decimal_float(std::string_view word) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  std::string rest = ascii_lower(word.substr(i));
  if (rest == "inf" || rest == "infinity") {
    float inf = std::numeric_limits<float>::infinity();
    return negative ? -inf : inf;
  }
  if (rest == "nan")
    return std::numeric_limits<float>::quiet_NaN();

  size_t whole = count_digits(word, i);
  i += whole;
  size_t fraction = 0;
  if (i < word.size() && word[i] == '.') {
    ++i;
    fraction = count_digits(word, i);
    i += fraction;
  }
  if (whole + fraction == 0)
    return std::nullopt;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
      ++i;
    size_t exponent = count_digits(word, i);
    if (exponent == 0)
      return std::nullopt;
    i += exponent;
  }
  if (i != word.size())
    return std::nullopt;

  // The text is now known to be a plain decimal, which the C conversion reads exactly,
  // rounding to nearest; out-of-range values become infinity or zero.
  locale_t locale = c_locale();
  if (locale == static_cast<locale_t>(0))
    return std::nullopt;
  std::string digits(word);
  return strtof_l(digits.c_str(), nullptr, locale);
}

uint8_t next_percent(std::string_view line, uint8_t current) {
  // For ASCII text the full Unicode lower-casing is the ASCII one. Tool output is mostly ASCII
  // and can run to hundreds of thousands of lines: short ones are lower-cased on the stack.
  constexpr size_t kShortLine = 256;
  char short_buffer[kShortLine];
  std::string long_buffer;
  std::string_view lower;
  if (line.size() <= kShortLine && is_ascii(line)) {
    std::transform(line.begin(), line.end(), short_buffer, ascii_lower_char);
    lower = std::string_view(short_buffer, line.size());
  } else {
    long_buffer = to_lower(line);
    lower = long_buffer;
  }
  int candidate;
  if (contains(lower, "downloading") || contains(lower, "% total") || contains(lower, "  % ")) {
    candidate = printed_percent(line);
  } else if (contains(lower, "determining package")) {
    candidate = 42;
  } else if (contains(lower, "creating virtual")) {
    candidate = 55;
  } else if (contains(lower, "installing") || contains(lower, "resolving")) {
    candidate = 72;
  } else if (contains(lower, "installed package") || contains(lower, "done.")) {
    candidate = 90;
  } else {
    candidate = std::min(current + 1, 88);
  }
  return static_cast<uint8_t>(std::min(std::max<int>(current, candidate), 95));
}

}  // namespace corvane
