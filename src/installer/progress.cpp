#include "installer/progress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/ascii_text.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

size_t count_digits(std::string_view s, size_t from) {
  size_t n = 0;
  while (from + n < s.size() && is_ascii_digit(s[from + n]))
    ++n;
  return n;
}

// The last white-space separated word before the line's last percent sign, if any.
std::optional<std::string> word_before_last_percent(std::string_view line) {
  std::string_view text = trimmed(line);
  size_t sign = text.rfind('%');
  if (sign == std::string_view::npos)
    return std::nullopt;
  std::string_view before = trimmed(text.substr(0, sign));
  if (before.empty())
    return std::nullopt;
  if (!is_ascii(before))
    return split_whitespace(before).back();
  size_t start = before.size();
  while (start > 0 && !is_ascii_space(before[start - 1]))
    --start;
  return std::string(before.substr(start));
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

// The phrases that place a line, by group; an earlier group wins over a later one wherever
// the phrases stand in the line.
enum class PhraseGroup {
  kPrintedPercent,
  kDetermining,
  kCreatingVenv,
  kInstalling,
  kInstalled,
  kNone
};

struct Phrase {
  std::string_view text;  // lower case
  PhraseGroup group;
};

constexpr Phrase kPhrases[] = {
    {"downloading", PhraseGroup::kPrintedPercent},
    {"% total", PhraseGroup::kPrintedPercent},
    {"  % ", PhraseGroup::kPrintedPercent},
    {"determining package", PhraseGroup::kDetermining},
    {"creating virtual", PhraseGroup::kCreatingVenv},
    {"installing", PhraseGroup::kInstalling},
    {"resolving", PhraseGroup::kInstalling},
    {"installed package", PhraseGroup::kInstalled},
    {"done.", PhraseGroup::kInstalled},
};

bool starts_with_ascii_lower(std::string_view text, size_t at, std::string_view phrase) {
  if (text.size() - at < phrase.size())
    return false;
  for (size_t k = 0; k < phrase.size(); ++k) {
    if (ascii_lower_char(text[at + k]) != phrase[k])
      return false;
  }
  return true;
}

// Phrases are first matched on their opening bytes through these tables, one table per byte:
// kOpenings[k][b] holds the phrases whose byte k is b, in either letter case, as bits of their
// index in kPhrases. Most positions in a line open no phrase and cost three table reads.
constexpr size_t kOpening = 3;
static_assert(std::all_of(std::begin(kPhrases), std::end(kPhrases),
                          [](const Phrase& phrase) { return phrase.text.size() >= kOpening; }));

constexpr std::array<std::array<uint16_t, 256>, kOpening> kOpenings = [] {
  std::array<std::array<uint16_t, 256>, kOpening> openings{};
  for (size_t p = 0; p < std::size(kPhrases); ++p) {
    for (size_t k = 0; k < kOpening; ++k) {
      const char c = kPhrases[p].text[k];
      openings[k][static_cast<unsigned char>(c)] |= static_cast<uint16_t>(1u << p);
      if (c >= 'a' && c <= 'z')
        openings[k][static_cast<unsigned char>(c - 'a' + 'A')] |= static_cast<uint16_t>(1u << p);
    }
  }
  return openings;
}();

// The first group with a phrase in `text`, ignoring ASCII letter case, in one pass over the text.
PhraseGroup first_phrase_group(std::string_view text) {
  PhraseGroup best = PhraseGroup::kNone;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i + kOpening <= text.size(); ++i) {
    for (unsigned opened =
             kOpenings[0][byte(i)] & kOpenings[1][byte(i + 1)] & kOpenings[2][byte(i + 2)];
         opened != 0; opened &= opened - 1) {
      const Phrase& phrase = kPhrases[std::countr_zero(opened)];
      if (phrase.group < best && starts_with_ascii_lower(text, i, phrase.text)) {
        best = phrase.group;
        if (best == PhraseGroup::kPrintedPercent)
          return best;
      }
    }
  }
  return best;
}

}  // namespace

ProgressEvents::ProgressEvents(std::string_view stage) : payload_(OrderedJson::object()) {
  auto& fields = payload_.get_ref<OrderedJson::object_t&>();
  fields.reserve(4);
  fields.emplace_back("stage", stage);
  percent_ = &fields.emplace_back("percent", 0).second;
  line_ = &fields.emplace_back("line", "").second;
  done_ = &fields.emplace_back("done", false).second;
}

void ProgressEvents::emit(EventSink& sink, uint8_t percent, std::string_view line, bool done) {
  try {
    *percent_ = percent;
    // Every event's line leaves the host here ("GET " and the address, a tool's echo of a proxy).
    if (line.find('@') != std::string_view::npos)
      line_->get_ref<std::string&>() = hide_credentials(line);
    else
      line_->get_ref<std::string&>().assign(line);
    *done_ = done;
    // Built once: the name is too long for the small-string buffer, and this runs per line.
    static const std::string event_name(kInstallProgressEvent);
    sink.emit(event_name, payload_);
  } catch (...) {
    // An event that cannot be delivered must not stop the install.
  }
}

void emit_progress(EventSink& sink, std::string_view stage, uint8_t percent, std::string_view line,
                   bool done) {
  try {
    ProgressEvents(stage).emit(sink, percent, line, done);
  } catch (...) {
    // Out of memory for the record: the install goes on without this event.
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
  // rounding to nearest; out-of-range values become infinity or zero. It must not follow the
  // host's locale (a GUI host sets one with a decimal comma).
  float value = 0;
  if (!c_locale_strtof(std::string(word), value))
    return std::nullopt;
  return value;
}

uint8_t next_percent(std::string_view line, uint8_t current) {
  // For ASCII text the full Unicode lower-casing is the ASCII one, which the phrase search does
  // as it compares; tool output is mostly ASCII and can run to hundreds of thousands of lines.
  std::string lowered;
  std::string_view text = line;
  if (!is_ascii(line)) {
    lowered = to_lower(line);
    text = lowered;
  }
  int candidate;
  switch (first_phrase_group(text)) {
    case PhraseGroup::kPrintedPercent:
      candidate = printed_percent(line);
      break;
    case PhraseGroup::kDetermining:
      candidate = 42;
      break;
    case PhraseGroup::kCreatingVenv:
      candidate = 55;
      break;
    case PhraseGroup::kInstalling:
      candidate = 72;
      break;
    case PhraseGroup::kInstalled:
      candidate = 90;
      break;
    case PhraseGroup::kNone:
    default:
      candidate = std::min(current + 1, 88);
  }
  return static_cast<uint8_t>(std::min(std::max<int>(current, candidate), 95));
}

}  // namespace corvane
