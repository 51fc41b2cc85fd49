// Unicode properties utf8proc does not carry, generated at build time from the Unicode Character
// Database of the version utf8proc is pinned to (see CMakeLists.txt).
#pragma once

#include <span>
#include <string_view>

namespace corvane::unicode_tables {

// Inclusive, sorted, disjoint.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// An unconditional full case mapping; unused trailing slots are 0.
struct FullMapping {
  char32_t from;
  char32_t to[3];
};

extern const std::string_view kVersion;
extern const std::span<const CodePointRange> kWhiteSpace;
extern const std::span<const CodePointRange> kAlphabetic;
extern const std::span<const CodePointRange> kCased;
extern const std::span<const CodePointRange> kCaseIgnorable;
// Sorted by `from`.
extern const std::span<const FullMapping> kFullLower;
extern const std::span<const FullMapping> kFullUpper;

}  // namespace corvane::unicode_tables
