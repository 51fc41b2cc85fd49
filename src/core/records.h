// The records that commands answer, serialised with their keys in declared order.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane {

using Json = nlohmann::json;                 // keys in byte order (the outline's model)
using OrderedJson = nlohmann::ordered_json;  // keys in the order they were added

struct CommandResult {
  bool ok = false;
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::string> hint;

  static CommandResult failure(std::string stderr_text, std::optional<std::string> hint = {}) {
    return CommandResult{false, "", std::move(stderr_text), std::move(hint)};
  }
  OrderedJson to_json() const;
};

struct ExtractResult {
  CommandResult result;
  std::optional<Json> outline;
  std::optional<std::string> outline_path;

  OrderedJson to_json() const;
};

struct AppLinks {
  std::string docs;
  std::string walkthrough;
  std::string cli_repo;

  OrderedJson to_json() const;
};

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string to_json_text(const OrderedJson& value);
std::string to_json_text(const Json& value);

// The same value as an answer record, with invalid UTF-8 replaced as above.
OrderedJson to_ordered_json(const Json& value);

// The text, or null when there is none.
OrderedJson optional_text(const std::optional<std::string>& text);

}  // namespace corvane
