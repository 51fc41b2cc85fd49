// The text helpers against ICU, for every code point: the host carries its own Unicode data,
// and this is where a difference from the standard library of record shows.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>
#include <utf8proc.h>

#include <functional>
#include <string>

#include "support/text.h"
#include "support/unicode_tables.h"

namespace corvane {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

std::u16string icu_utf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                text.data(), static_cast<int32_t>(text.size()), &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string icu_utf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
              reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
              &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<size_t>(length));
  return out;
}

// Runs an ICU string transformation that writes into a buffer; full mappings can grow the text
// up to three times.
template <typename Transform>
std::string icu_transform(const std::string& text, Transform transform) {
  const std::u16string in = icu_utf16(text);
  std::u16string out(in.size() * 3 + 4, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length =
      transform(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  out.resize(static_cast<size_t>(length));
  return icu_utf8(out);
}

std::string icu_lower(const std::string& text) {
  return icu_transform(
      text, [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* error) {
        return u_strToLower(out, capacity, in, length, "", error);  // "" is the root locale
      });
}

std::string icu_upper(const std::string& text) {
  return icu_transform(
      text, [](UChar* out, int32_t capacity, const UChar* in, int32_t length, UErrorCode* error) {
        return u_strToUpper(out, capacity, in, length, "", error);
      });
}

std::string hex(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Compares a helper with ICU on one small text per code point. The texts of 512 code points go
// to ICU at once (they are built not to affect each other), and a chunk that differs is
// reported text by text.
void expect_same_per_code_point(const std::function<std::string(char32_t)>& text_for,
                                const std::function<std::string(const std::string&)>& ours,
                                const std::function<std::string(const std::string&)>& oracle) {
  constexpr char32_t kChunk = 512;
  int reported = 0;
  for (char32_t first = 0; first <= kLastCodePoint; first += kChunk) {
    std::string texts, answers;
    for (char32_t c = first; c < first + kChunk && c <= kLastCodePoint; ++c) {
      if (is_surrogate(c))
        continue;
      texts += text_for(c);
      answers += ours(text_for(c));
    }
    if (answers == oracle(texts))
      continue;
    for (char32_t c = first; c < first + kChunk && c <= kLastCodePoint && reported < 20; ++c) {
      if (is_surrogate(c))
        continue;
      const std::string text = text_for(c);
      if (ours(text) != oracle(text)) {
        ADD_FAILURE() << hex(c) << ": ours \"" << ours(text) << "\", ICU \"" << oracle(text)
                      << "\"";
        ++reported;
      }
    }
  }
}

std::string utf8(char32_t c) {
  return from_code_points(std::u32string(1, c));
}

TEST(UnicodeAgainstIcu, OneUnicodeVersionEverywhere) {
  UVersionInfo icu;
  u_getUnicodeVersion(icu);
  const std::string icu_version =
      std::to_string(icu[0]) + "." + std::to_string(icu[1]) + "." + std::to_string(icu[2]);
  EXPECT_EQ(unicode_tables::kVersion, icu_version);
  EXPECT_EQ(std::string(utf8proc_unicode_version()), icu_version);
}

TEST(UnicodeAgainstIcu, CharacterProperties) {
  struct Property {
    const char* name;
    bool (*ours)(char32_t);
    std::function<bool(UChar32)> icu;
  } properties[] = {
      {"White_Space", is_white_space,
       [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }},
      {"alphanumeric", is_alphanumeric,
       [](UChar32 c) {
         return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
       }},
      {"printable", is_printable, [](UChar32 c) { return u_isprint(c) != 0; }},
  };
  for (const auto& property : properties) {
    int differences = 0;
    for (char32_t c = 0; c <= kLastCodePoint && differences < 20; ++c) {
      const bool expected = property.icu(static_cast<UChar32>(c));
      if (property.ours(c) != expected) {
        ADD_FAILURE() << property.name << " of " << hex(c) << ": ICU says " << expected;
        ++differences;
      }
    }
  }
}

TEST(UnicodeAgainstIcu, FullLowerCase) {
  expect_same_per_code_point(utf8, to_lower, icu_lower);
}

// Capital sigma lowers to final sigma after a cased letter and not before one, passing over
// case-ignorable characters. Each code point stands before the sigma, between a letter and the
// sigma, and after it; the space that ends each text is neither cased nor ignorable.
TEST(UnicodeAgainstIcu, FinalSigmaContext) {
  const auto texts = [](char32_t c) {
    const std::string x = utf8(c);
    return x + "\u03A3 A" + x + "\u03A3 A\u03A3" + x + " ";
  };
  expect_same_per_code_point(texts, to_lower, icu_lower);
}

TEST(UnicodeAgainstIcu, FullUpperCaseOfTheFirstCharacter) {
  expect_same_per_code_point(utf8, upper_first, icu_upper);
}

}  // namespace
}  // namespace corvane
