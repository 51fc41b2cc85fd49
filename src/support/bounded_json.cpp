#include "support/bounded_json.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane {
namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size())
    return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Whether a string literal in `text` escapes half of a surrogate pair without the other half.
// The parser reports that case only in its message text, so the refusal is told apart here.
bool escapes_lone_surrogate(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        ++i;
        continue;
      }
      auto unit = hex4(text, i + 2);
      if (!unit)
        return false;
      i += 5;
      if (*unit >= 0xDC00 && *unit <= 0xDFFF)
        return true;
      if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        const bool escape_follows =
            i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u';
        auto low = escape_follows ? hex4(text, i + 3) : std::nullopt;
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
          return true;
        i += 6;
      }
    }
  }
  return false;
}

// Builds the value from the parser's events and stops at the first container that would be
// too deep, so no deep value is ever built. (A depth callback on nlohmann's own DOM parser
// scans the parent container at every close, which turns a long flat array quadratic.)
class DepthLimitedBuilder {
 public:
  using Json = nlohmann::json;

  explicit DepthLimitedBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary_t(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(Json::string_t& name) {
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Also called for a number too large for a double, which is refused as invalid text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    const auto* error = dynamic_cast<const nlohmann::json::parse_error*>(&e);
    error_byte_ = error ? error->byte : 0;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_byte() const { return error_byte_; }
  Json take() { return std::move(root_); }

 private:
  // Where the next value goes: the root, the end of the open array, or the member just named.
  // Pointers into the open containers stay valid: a container gets no new element while a
  // child of it is open.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    if (static_cast<int>(open_.size()) >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Json*> open_;  // the containers not yet closed, outermost first
  Json* member_ = nullptr;
  bool too_deep_ = false;
  std::size_t error_byte_ = 0;
};

}  // namespace

std::variant<nlohmann::json, JsonRefusal> parse_bounded_json(std::string_view text,
                                                             const JsonLimits& limits) {
  using Kind = JsonRefusal::Kind;
  if (text.size() > limits.max_bytes) {
    return JsonRefusal{Kind::TooLarge,
                       "larger than " + std::to_string(limits.max_bytes) + " bytes"};
  }
  DepthLimitedBuilder builder(limits.max_depth);
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &builder))
    return builder.take();
  if (builder.too_deep()) {
    return JsonRefusal{Kind::TooDeep,
                       "nested deeper than " + std::to_string(limits.max_depth) + " levels"};
  }
  // Only the text the parser has read can hold what stopped it.
  const std::size_t read = std::min<std::size_t>(builder.error_byte(), text.size());
  if (escapes_lone_surrogate(text.substr(0, read)))
    return JsonRefusal{Kind::LoneSurrogate, "a string holds a lone surrogate"};
  return JsonRefusal{Kind::Invalid, "not valid JSON"};
}

}  // namespace corvane
