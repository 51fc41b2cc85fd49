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
#include "support/decimal_float.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// The last white-space separated word before the line's last percent sign; empty when there is
// none. `storage` holds it when the line is not ASCII (Unicode white space then separates).
std::string_view word_before_last_percent(std::string_view line, std::string& storage) {
  std::string_view text = trimmed(line);
  size_t sign = text.rfind('%');
  if (sign == std::string_view::npos)
    return {};
  std::string_view before = trimmed(text.substr(0, sign));
  if (before.empty())
    return {};
  if (!is_ascii(before)) {
    storage = split_whitespace(before).back();
    return storage;
  }
  size_t start = before.size();
  while (start > 0 && !is_ascii_space(before[start - 1]))
    --start;
  return before.substr(start);
}

// The percentage a download line prints before its last percent sign; 40 when there is none.
int printed_percent(std::string_view line) {
  constexpr int kUnreadable = 40;
  std::string storage;
  const std::string_view word = word_before_last_percent(line, storage);
  if (word.empty())
    return kUnreadable;
  std::optional<float> value = parse_decimal_float(word);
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
// index in kPhrases. Most positions in a line open no phrase by their first two bytes already
// and cost two table reads and a well-predicted branch.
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
    const unsigned first_two = kOpenings[0][byte(i)] & kOpenings[1][byte(i + 1)];
    if (first_two == 0)
      continue;
    for (unsigned opened = first_two & kOpenings[2][byte(i + 2)]; opened != 0;
         opened &= opened - 1) {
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
  percent_ = &fields.emplace_back("percent", OrderedJson::number_unsigned_t{0}).second;
  line_ = &fields.emplace_back("line", "").second;
  done_ = &fields.emplace_back("done", false).second;
}

void ProgressEvents::emit(EventSink& sink, uint8_t percent, std::string_view line, bool done) {
  try {
    // In place: assigning new values would destroy and rebuild them for every line.
    percent_->get_ref<OrderedJson::number_unsigned_t&>() = percent;
    // Every event's line leaves the host here ("GET " and the address, a tool's echo of a proxy).
    if (line.find('@') != std::string_view::npos)
      line_->get_ref<std::string&>() = hide_credentials(line);
    else
      line_->get_ref<std::string&>().assign(line);
    done_->get_ref<OrderedJson::boolean_t&>() = done;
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
