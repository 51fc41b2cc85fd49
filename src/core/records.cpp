/*
 * Builds the JSON that commands answer with and writes JSON as text. Keys appear in the order they
 * are assigned, so reordering the assignments changes the output.
 */
#include "core/records.h"

#include "support/url.h"

namespace corvane {

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

OrderedJson CommandResult::to_json() const {
  OrderedJson j = OrderedJson::object();
  // The record leaves the host here: a tool's line may echo a proxy's or an address's secret.
  j["ok"] = ok;
  j["stdout"] = hide_credentials(stdout_text);
  j["stderr"] = hide_credentials(stderr_text);
  j["hint"] = hint ? OrderedJson(hide_credentials(*hint)) : OrderedJson(nullptr);
  return j;
}

OrderedJson ExtractResult::to_json() const {
  // Starts from the command's own record, so its four keys come first, at the same level, with
  // credentials already hidden.
  OrderedJson j = result.to_json();
  j["outline"] = outline ? to_ordered_json(*outline) : OrderedJson(nullptr);
  j["outlinePath"] = optional_text(outline_path);
  return j;
}

OrderedJson AppLinks::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["docs"] = docs;
  j["walkthrough"] = walkthrough;
  j["cliRepo"] = cli_repo;
  return j;
}

std::string to_json_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

OrderedJson to_ordered_json(const Json& value) {
  // Goes through text so that invalid UTF-8 is replaced before parsing, which would throw on it.
  // Object keys keep the byte order Json gave them.
  return OrderedJson::parse(to_json_text(value));
}

}  // namespace corvane
