#include "shell/bridge.h"

#include "shell/link_policy.h"
#include "support/bounded_json.h"

namespace corvane {
namespace {

constexpr std::string_view kShellPrefix = "shell.";

Failure not_a_call(std::string what) {
  return Failure::of(FailureKind::kInvalid, std::move(what));
}

}  // namespace

Expected<BridgeCall> decode_bridge_message(std::string_view json_text) {
  auto parsed = parse_bounded_json(json_text);
  if (auto* refused = std::get_if<JsonRefusal>(&parsed)) {
    // Text that is not JSON at all gets the same answer as JSON of the wrong shape.
    if (refused->kind != JsonRefusal::Kind::Invalid)
      return not_a_call(refused->reason);
  }
  const Json* message = std::get_if<Json>(&parsed);
  if (!message || !message->is_object() || !message->contains("cmd") ||
      !message->at("cmd").is_string()) {
    return not_a_call("expected {cmd: string, args: object}");
  }
  BridgeCall call{message->at("cmd").get<std::string>(), Json::object()};
  if (message->contains("args")) {
    if (!message->at("args").is_object())
      return not_a_call("`args` must be an object");
    call.args = message->at("args");
  }
  return call;
}

std::string bridge_failure_text(const Failure& failure) {
  return "invalid bridge message: " + failure.detail;
}

Bridge::Bridge(CommandHandler& commands, ShellOps& shell, std::shared_ptr<PageChannel> page)
    : commands_(commands), shell_(shell), page_(std::move(page)) {}

void Bridge::handle(std::string_view page_uri, std::string_view message_json, BridgeReply reply) {
  // Nothing else should ever be loaded, but a page from elsewhere must not reach the host.
  if (!is_app_uri(page_uri)) {
    reply(Answer::reject("bridge calls are accepted only from the app's own page"));
    return;
  }
  auto decoded = decode_bridge_message(message_json);
  if (!decoded) {
    reply(Answer::reject(bridge_failure_text(decoded.error())));
    return;
  }
  const BridgeCall& call = *decoded;
  if (call.name.starts_with(kShellPrefix)) {
    run_shell_operation(call, std::move(reply));
    return;
  }
  // Commands answer from their worker threads; the reply belongs to the UI thread, and goes out
  // only after the events the command sent, or the page would stop listening before its last
  // lines.
  commands_.dispatch(
      call.name, call.args, page_, [page = page_, reply = std::move(reply)](Answer answer) mutable {
        page->after_events([reply = std::move(reply), answer = std::move(answer)]() mutable {
          reply(std::move(answer));
        });
      });
}

void Bridge::run_shell_operation(const BridgeCall& call, BridgeReply reply) {
  const ShellOperation* op = find_shell_operation(call.name);
  if (!op) {
    reply(Answer::reject("shell operation `" + call.name + "` is not permitted"));
    return;
  }
  auto decoded = decode_call_args(op->call, call.args);
  if (!decoded) {
    reply(Answer::reject(arg_failure_text(op->call.name, decoded.error())));
    return;
  }
  // The body replies itself, unless an argument it asked for is refused.
  Status asked = op->body(shell_, *decoded, reply);
  if (!asked)
    reply(Answer::reject(arg_failure_text(op->call.name, asked.error())));
}

}  // namespace corvane
