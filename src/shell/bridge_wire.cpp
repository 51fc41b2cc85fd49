#include "shell/bridge_wire.h"

#include <charconv>

#include "shell/link_policy.h"
#include "support/text.h"

namespace corvane {
namespace {

AssetResponse text_response(int status, std::string text) {
  return AssetResponse{status, "text/plain; charset=utf-8", std::move(text)};
}

bool is_json_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ')
    type.remove_suffix(1);
  return ascii_lower(type) == kBridgeContentType;
}

}  // namespace

BridgeRoute route_bridge_request(const BridgeRequest& request) {
  BridgeRoute route;
  if (request.path == kBridgeCallPath)
    route.endpoint = BridgeEndpoint::kCall;
  else if (request.path == kBridgeDeliveredPath)
    route.endpoint = BridgeEndpoint::kDelivered;
  else
    return route;
  if (request.method != "POST")
    route.refusal = text_response(405, "the bridge takes POST requests only");
  else if (!is_json_type(request.content_type))
    route.refusal = text_response(415, "the bridge takes application/json only");
  return route;
}

AssetResponse answer_response(const Answer& answer) {
  if (answer.rejected)
    return text_response(400, answer.error);
  // JSON text the page parses: the records keep their key order.
  return AssetResponse{200, std::string(kBridgeContentType), to_json_text(answer.value)};
}

std::optional<std::uint64_t> parse_delivered_receipt(std::string_view body) {
  std::uint64_t number = 0;
  const char* end = body.data() + body.size();
  auto [last, error] = std::from_chars(body.data(), end, number);
  if (error != std::errc() || last != end || body.empty())
    return std::nullopt;
  return number;
}

// Data, not source: the batch arrives as a string argument and is parsed in the page. The
// receipt goes out even when a listener throws or the page has no dispatcher yet, or the channel
// would wait for it forever.
std::string dispatch_function_body() {
  return std::string(
             "try {"
             " const bridge = window.__corvane;"
             " if (bridge && typeof bridge.dispatch === 'function')"
             " bridge.dispatch(JSON.parse(batch));"
             "} finally {"
             " fetch('") +
         std::string(kAppOrigin) + std::string(kBridgeDeliveredPath) +
         "', {method: 'POST', headers: {'Content-Type': '" + std::string(kBridgeContentType) +
         "'}, body: String(number)}).catch(() => {});"
         "}";
}

}  // namespace corvane
