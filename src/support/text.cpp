/*
 * Converts between UTF-8 bytes and code points, and builds trimming, word splitting and character
 * stripping on top. A single strict decoder serves the validity check, the lossy repair and the
 * conversion to code points. Trimming stays on the original bytes and calls that decoder only for
 * a non-ASCII character at an end.
 */
#include "support/text.h"

#include "support/ascii_text.h"

namespace corvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The branches pick one to four bytes by magnitude; each continuation byte carries six bits.
// U+00E9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at `i`. On an ill-formed sequence returns U+FFFD and advances over the
// maximal subpart (the longest prefix of a well-formed sequence, at least one byte), as Unicode's
// "U+FFFD substitution of maximal subparts" recommends.
char32_t next_code_point(std::string_view s, size_t& i, bool& valid) {
  // Reads `s[i]` unchecked, so `i` must be below the size. Each call advances `i` by at least one
  // byte, which is what ends the callers' loops.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length = 0;
  char32_t c = 0;
  // Bounds for the second byte. Some lead bytes narrow them: E0 and F0 to refuse overlong forms,
  // ED to refuse surrogates, F4 to refuse values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0;
    if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90;
    if (b0 == 0xF4)
      hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF can start no sequence, so each is skipped
    // alone.
    ++i;
    valid = false;
    return kReplacement;
  }
  size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
      // The offending byte is not consumed, since it may start the next character: E2 82 41 gives
      // one U+FFFD, then "A".
      i = k;
      valid = false;
      return kReplacement;
    }
    c = (c << 6) | (byte(k) & 0x3F);
    // The narrowed range holds for the second byte only; later ones take the full 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  i = k;
  return c;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // A first guess only: a lone bad byte grows into the three bytes of U+FFFD.
  out.reserve(bytes.size());
  size_t i = 0;
  bool valid = true;
  while (i < bytes.size()) {
    size_t start = i;
    char32_t c = next_code_point(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(start, i - start));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  bool valid = true;
  while (i < bytes.size()) {
    next_code_point(bytes, i, valid);
    if (!valid)
      return false;
  }
  return true;
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  bool valid = true;
  // `valid` is ignored here, so ill-formed input shows up as U+FFFD.
  while (i < text.size())
    out.push_back(next_code_point(text, i, valid));
  return out;
}

std::string from_code_points(std::u32string_view points) {
  std::string out;
  for (char32_t c : points)
    append_utf8(out, c);
  return out;
}

namespace {

bool is_ascii_byte(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// The start of the last code point of valid, non-empty UTF-8 text.
size_t last_code_point_start(std::string_view text) {
  size_t start = text.size() - 1;
  // Continuation bytes have the form 10xxxxxx; stepping back over them reaches the lead byte.
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return start;
}

// Tool output is mostly ASCII: its white space is tested by bytes, and only a non-ASCII
// character at an end (it may be white space such as U+00A0) is decoded.
bool is_white_space_at(std::string_view text, size_t i, size_t& next) {
  // `next` ends up past the character whether or not it is white space.
  next = i;
  if (is_ascii_byte(text[i])) {
    ++next;
    return is_ascii_space(text[i]);
  }
  bool valid;
  return is_white_space(next_code_point(text, next, valid));
}

}  // namespace

std::string_view trimmed_end(std::string_view text) {
  size_t next;
  while (!text.empty()) {
    size_t start = last_code_point_start(text);
    if (!is_white_space_at(text, start, next))
      break;
    // Removes the whole character: for 61 C2 A0 the start is 1, both bytes of U+00A0 go, and "a"
    // remains.
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view trimmed(std::string_view text) {
  // With the end trimmed first, text of nothing but white space is already empty and the loop
  // below does not run.
  text = trimmed_end(text);
  size_t begin = 0, next;
  while (begin < text.size() && is_white_space_at(text, begin, next))
    begin = next;
  return text.substr(begin);
}

std::string trim(std::string_view text) {
  return std::string(trimmed(text));
}

void trim_in_place(std::string& text) {
  std::string_view kept = trimmed(text);
  // `kept` points into `text`, so the offset is taken before anything changes. The tail is cut
  // first, while the offset still holds: "  ab " has lead 2, is resized to 4, then loses its first
  // 2 bytes.
  const size_t lead = static_cast<size_t>(kept.data() - text.data());
  text.resize(lead + kept.size());
  text.erase(0, lead);
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  for (char32_t c : to_code_points(text)) {
    if (is_white_space(c)) {
      // Leading white space and runs of it leave `current` empty, so no empty words arise.
      if (!current.empty())
        words.push_back(from_code_points(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty())
    words.push_back(from_code_points(current));
  return words;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower_char(c);
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.ends_with(suffix);
}

std::string strip_non_alphanumeric(std::string_view text) {
  std::u32string points = to_code_points(text);
  size_t begin = 0, end = points.size();
  // Works on code points so that a multi-byte letter is judged whole. Only the ends are stripped:
  // "(v1.2)" gives "v1.2", and text without any alphanumeric character gives an empty string.
  while (begin < end && !is_alphanumeric(points[begin]))
    ++begin;
  while (end > begin && !is_alphanumeric(points[end - 1]))
    --end;
  return from_code_points(std::u32string_view(points).substr(begin, end - begin));
}

}  // namespace corvane
