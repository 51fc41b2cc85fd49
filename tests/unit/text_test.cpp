#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      // A truncated three-byte sequence is one maximal subpart: one replacement.
      {"\xE2\x82x", "\uFFFDx"},
      // Surrogates are not valid: E D A0 80 gives three replacements.
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      // Overlong encodings: each byte is its own subpart.
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
  }
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  a b \t\r\n"), "a b");
  // NO-BREAK SPACE and IDEOGRAPHIC SPACE are White_Space; ZERO WIDTH SPACE is not.
  EXPECT_EQ(trim("\u00A0\u3000x\u00A0"), "x");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");
  // ASCII and non-ASCII white space mixed at both ends.
  EXPECT_EQ(trim(" \u00A0 é x \t\u2003\n"), "é x");
  EXPECT_EQ(trimmed_end("x\u00A0 \r"), "x");
  EXPECT_EQ(trimmed_end("  x \r\t"), "  x");
  EXPECT_EQ(trim(" \n\u2003"), "");
  // A multi-byte character that is not white space ends the trimming whole.
  EXPECT_EQ(trim("\u3000日本\u00A0"), "日本");
  EXPECT_EQ(trimmed_end("ü\u2003"), "ü");
}

TEST(Trim, InPlaceKeepsTheMiddle) {
  for (const auto& [text, kept] : std::vector<std::pair<std::string, std::string>>{
           {"line one\nline two\n", "line one\nline two"},
           {"\u00A0 x\n", "x"},
           {" \n\t", ""},
           {"", ""},
       }) {
    std::string s = text;
    trim_in_place(s);
    EXPECT_EQ(s, kept) << text;
  }
}

TEST(CaseMapping, UsesFullUnicodeMappings) {
  EXPECT_EQ(to_lower("ÉNSUREPIP Failed"), "énsurepip failed");
  EXPECT_EQ(upper_first("ßtraße"), "SStraße");
  EXPECT_EQ(upper_first("élan"), "Élan");
  EXPECT_EQ(ascii_lower("ÀBC"), "Àbc");
}

// The mappings that are not one character to one: what a table of simple mappings gets wrong.
TEST(CaseMapping, SpecialAndContextualMappings) {
  const std::pair<std::string, std::string> lower[] = {
      {"\u0130stanbul", "i\u0307stanbul"},  // İ keeps its dot as a combining mark
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},    // final sigma at the end
      {"\u03A3\u039F\u03A3 \u03A3", "\u03C3\u03BF\u03C2 \u03C3"},  // not at a word's start or alone
      {"\u039F\u03A3\u0301 x", "\u03BF\u03C2\u0301 x"},  // a combining accent is passed over
      {"\u039F\u03A3\u0301A", "\u03BF\u03C3\u0301a"},    // a letter after the accent
  };
  for (const auto& [text, expected] : lower)
    EXPECT_EQ(to_lower(text), expected) << text;
  const std::pair<std::string, std::string> upper[] = {
      {"\u0149", "\u02BCN"},             // ŉ
      {"\uFB03x", "FFIx"},               // the ffi ligature
      {"\u1FB3", "\u0391\u0399"},        // alpha with ypogegrammeni
      {"\u0390", "\u0399\u0308\u0301"},  // three code points
      {"\u01C6\u01C6", "\u01C4\u01C6"},  // only the first character
  };
  for (const auto& [text, expected] : upper)
    EXPECT_EQ(upper_first(text), expected) << text;
}

TEST(CharacterClasses, PrintableAndAlphanumeric) {
  struct Case {
    char32_t c;
    bool printable;
    bool alphanumeric;
  } cases[] = {
      {U'a', true, true},     {U' ', true, false},    {0x00, false, false},
      {0x7F, false, false},   {0x200B, false, false},  // zero width space is a format character
      {0xE000, false, false}, {0x0378, false, false},  // private use; unassigned
      {0x0663, true, true},   {0x2167, true, true},    // Arabic-Indic three; Roman numeral eight
      {0x24B6, true, true},   {0x0903, true, true},    // circled A; a Devanagari vowel sign
      {0x2028, true, false},  {0x00A0, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_printable(c.c), c.printable) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Words, SplitOnWhiteSpaceRuns) {
  EXPECT_EQ(split_whitespace("  one\ttwo\u00A0 three "),
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(strip_non_alphanumeric("\"of,\""), "of");
  EXPECT_EQ(strip_non_alphanumeric("..."), "");
}

}  // namespace
}  // namespace corvane
