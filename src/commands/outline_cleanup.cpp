/*
 * Repairs a drafted outline in place, first its product name and then its requirement titles. Both
 * passes leave alone fields that are missing or of the wrong type, so a malformed outline comes
 * through without an exception. The title pass and the title builder share one stop-word test, so
 * what triggers a repair is also what gets trimmed from the new title.
 */
#include "commands/outline_cleanup.h"

#include <array>
#include <vector>

#include "support/text.h"

namespace corvane {
namespace {

// Names are lower-cased before the comparison, so entries here must be lower case or they never
// match.
constexpr std::array<std::string_view, 5> kPlaceholderNames = {"named", "build", "called",
                                                               "product", "building"};
constexpr std::array<std::string_view, 3> kShallPrefixes = {
    "The system SHALL ", "The system shall ", "THE SYSTEM SHALL "};
constexpr size_t kMaxTitleBytes = 100;
constexpr size_t kMaxTitleChars = 100;
constexpr size_t kMinTitleWords = 4;

bool is_placeholder_name(std::string_view name) {
  std::string lower = ascii_lower(name);
  for (auto placeholder : kPlaceholderNames) {
    if (lower == placeholder)
      return true;
  }
  return false;
}

bool ends_in_stop_word(std::string_view word) {
  // Punctuation around the word is dropped first, so "the," still counts; a word that is nothing
  // but punctuation does not.
  std::string core = strip_non_alphanumeric(word);
  return !core.empty() && is_title_stop_word(ascii_lower(core));
}

// A missing key, a non-string value and a non-object all give an empty string, so callers need no
// checks of their own.
std::string string_field(const Json& object, const char* key) {
  if (!object.is_object())
    return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

void repair_product_name(Json& outline, std::string_view requirements) {
  if (!outline.is_object())
    return;
  auto name = outline.find("product_name");
  if (name == outline.end() || !name->is_string())
    return;
  const std::string current = name->get<std::string>();
  if (current.empty() || !is_placeholder_name(current))
    return;
  // The requirements are searched first; the vision counts only when they hold no fitting name.
  // With neither, the placeholder stays.
  std::optional<std::string> derived = derive_product_name(requirements);
  if (!derived) {
    auto vision = outline.find("vision");
    if (vision != outline.end() && vision->is_string())
      derived = derive_product_name(vision->get<std::string>());
  }
  if (!derived)
    return;
  outline["product_name"] = *derived;
  // Replaces whatever tagline was there, or adds one, so that it agrees with the new name.
  outline["tagline"] = *derived + " \u2014 drafted from natural-language requirements";
}

bool title_needs_repair(const std::string& title) {
  std::vector<std::string> words = split_whitespace(title);
  // A blank or missing title has no words and is left as it is; "Export reports to" is rebuilt.
  return !words.empty() && ends_in_stop_word(words.back());
}

void repair_titles(Json& outline) {
  if (!outline.is_object())
    return;
  auto requirements = outline.find("requirements");
  if (requirements == outline.end() || !requirements->is_array())
    return;
  for (Json& entry : *requirements) {
    if (!title_needs_repair(string_field(entry, "title")))
      continue;
    if (entry.is_object())
      entry["title"] = derive_title(string_field(entry, "shall"));
  }
}

}  // namespace

bool is_title_stop_word(std::string_view word) {
  static constexpr std::array<std::string_view, 14> kStopWords = {
      "a", "an", "or", "of", "to", "on", "in", "at", "by", "as", "the", "and", "for", "with"};
  for (auto stop : kStopWords) {
    if (word == stop)
      return true;
  }
  return false;
}

std::optional<std::string> derive_product_name(std::string_view text) {
  auto qualifies = [](const std::string& run) {
    // The size is in UTF-8 bytes: "Desk" has 4 and fails, "MyHub" has 5 and passes.
    return run.size() >= 5 && run.front() >= 'A' && run.front() <= 'Z' &&
           (ends_with(run, "Desk") || ends_with(run, "Hub"));
  };
  std::u32string current;
  for (char32_t c : to_code_points(text)) {
    // Any other character ends the run, so "Help-Desk" is tested as "Help" and "Desk", and neither
    // passes.
    if (is_alphanumeric(c)) {
      current.push_back(c);
      continue;
    }
    if (std::string run = from_code_points(current); qualifies(run))
      return run;
    current.clear();
  }
  // A name at the very end of the text has no separator after it and is tested here.
  if (std::string run = from_code_points(current); qualifies(run))
    return run;
  return std::nullopt;
}

std::string derive_title(std::string_view shall) {
  std::string text = trim(shall);
  for (auto prefix : kShallPrefixes) {
    if (starts_with(text, prefix)) {
      text = trim(std::string_view(text).substr(prefix.size()));
      break;
    }
  }
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ',' || text.back() == ';' || text.back() == ':'))
    text.pop_back();
  if (text.empty())
    return "Requirement";

  // Cutting works on code points, so a multi-byte character is never split. For 120 ASCII
  // characters, the first 100 are kept, then cut back to their last space so no half word remains;
  // without a space all 100 stay.
  if (text.size() > kMaxTitleBytes) {
    std::u32string points = to_code_points(text);
    if (points.size() > kMaxTitleChars)
      points.resize(kMaxTitleChars);
    if (size_t space = points.rfind(U' '); space != std::u32string::npos)
      points.resize(space);
    text = from_code_points(points);
  }

  std::vector<std::string> words = split_whitespace(text);
  // Stops at four words even if the last is a stop word: "Export the list of the" becomes "Export
  // the list of".
  while (words.size() > kMinTitleWords && ends_in_stop_word(words.back()))
    words.pop_back();
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty())
      joined += ' ';
    joined += word;
  }
  return joined.empty() ? "Requirement" : upper_first(joined);
}

void clean_stub_outline(Json& outline, std::string_view requirements) {
  repair_product_name(outline, requirements);
  repair_titles(outline);
}

}  // namespace corvane
