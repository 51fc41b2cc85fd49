// The Unicode properties and mappings behind the text helpers, without ICU: utf8proc 2.8
// (Unicode 15.0, the version of ICU 72 that the tests compare against) for general categories and
// simple case mappings; generated tables for what utf8proc does not carry.
#include <utf8proc.h>

#include <algorithm>

#include "support/ascii_text.h"
#include "support/text.h"
#include "support/unicode_tables.h"

namespace corvane {
namespace {

namespace tables = unicode_tables;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(std::span<const tables::CodePointRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const auto& range) { return value < range.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

const tables::FullMapping* find_mapping(std::span<const tables::FullMapping> mappings, char32_t c) {
  auto it =
      std::lower_bound(mappings.begin(), mappings.end(), c,
                       [](const auto& mapping, char32_t value) { return mapping.from < value; });
  return it != mappings.end() && it->from == c ? &*it : nullptr;
}

utf8proc_category_t category(char32_t c) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

void append_mapping(std::u32string& out, const tables::FullMapping& mapping) {
  for (char32_t c : mapping.to) {
    if (c == 0)
      break;
    out.push_back(c);
  }
}

// A character that is both cased and case-ignorable counts as ignorable, so the scan passes over
// it, as ICU's root casing does.
bool next_to_cased(std::u32string_view points, size_t at, bool forward) {
  for (size_t i = at; forward ? i + 1 < points.size() : i > 0;) {
    i = forward ? i + 1 : i - 1;
    if (in_ranges(tables::kCaseIgnorable, points[i]))
      continue;
    return in_ranges(tables::kCased, points[i]);
  }
  return false;
}

}  // namespace

bool is_white_space(char32_t c) {
  return in_ranges(tables::kWhiteSpace, c);
}

bool is_alphanumeric(char32_t c) {
  if (in_ranges(tables::kAlphabetic, c))
    return true;
  const utf8proc_category_t cat = category(c);
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool is_printable(char32_t c) {
  switch (category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return false;
    default:
      return true;
  }
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      c = ascii_lower_char(c);
    return out;
  }
  const std::u32string points = to_code_points(text);
  std::u32string out;
  out.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (c == kCapitalSigma) {
      // Final_Sigma: after a cased letter and not before one.
      const bool final = next_to_cased(points, i, false) && !next_to_cased(points, i, true);
      out.push_back(final ? kFinalSigma : kSmallSigma);
    } else if (const auto* mapping = find_mapping(tables::kFullLower, c)) {
      append_mapping(out, *mapping);
    } else {
      out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return from_code_points(out);
}

std::string upper_first(std::string_view text) {
  std::u32string points = to_code_points(text);
  if (points.empty())
    return "";
  std::u32string upper;
  if (const auto* mapping = find_mapping(tables::kFullUpper, points[0])) {
    append_mapping(upper, *mapping);
  } else {
    upper.push_back(
        static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(points[0]))));
  }
  return from_code_points(upper) + from_code_points(std::u32string_view(points).substr(1));
}

}  // namespace corvane
