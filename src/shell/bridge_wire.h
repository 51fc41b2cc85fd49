// How page calls and event receipts travel: as requests on the app's own scheme. The engine's
// message channel would build a script context in the app just to carry text, which costs the
// app megabytes; a request body and a response body carry the same text for nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_handler.h"
#include "shell/assets.h"

namespace corvane {

// A call: POST, JSON {cmd, args}; answered 200 with the JSON answer, or 400 with the error text.
inline constexpr std::string_view kBridgeCallPath = "/bridge/call";
// The page took an event batch: POST, the batch's number as JSON; answered 204.
inline constexpr std::string_view kBridgeDeliveredPath = "/bridge/delivered";

inline constexpr std::string_view kBridgeContentType = "application/json";

// The request as the scheme handler received it.
struct BridgeRequest {
  std::string_view method;
  std::string_view path;          // without query
  std::string_view content_type;  // the Content-Type header; empty when absent
};

enum class BridgeEndpoint { kNone, kCall, kDelivered };

struct BridgeRoute {
  BridgeEndpoint endpoint = BridgeEndpoint::kNone;  // kNone: not the bridge's, an asset path
  std::optional<AssetResponse> refusal;             // set when the request may not go through
};

// Only the app's own page may reach the bridge; the caller checks which page the view shows. A
// frame from elsewhere (which navigation never loads) could still send a "simple" cross-origin
// POST, so a JSON content type is required: a cross-origin request can carry it only after a
// preflight, which the scheme never grants.
BridgeRoute route_bridge_request(const BridgeRequest& request);

// The response that carries `answer` to the page.
AssetResponse answer_response(const Answer& answer);

// The batch number of a receipt body, if it is one.
std::optional<std::uint64_t> parse_delivered_receipt(std::string_view body);

// The page-side half of event delivery: the body of a function of `batch` (JSON text of the
// events) and `number`. It hands the events to window.__corvane.dispatch and then sends the
// receipt, which is what lets the next batch and any waiting answer go out.
std::string dispatch_function_body();

}  // namespace corvane
