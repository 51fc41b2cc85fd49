#include "shell/bridge.h"

#include "shell/link_policy.h"
#include "support/bounded_json.h"

namespace corvane {
namespace {

constexpr std::string_view kShellPrefix = "shell.";

std::optional<std::string> string_arg(const BridgeCall& call, const char* key, std::string& out) {
  const std::string prefix =
      std::string("invalid args `") + key + "` for command `" + call.name + "`: ";
  if (!call.args.contains(key))
    return prefix + "missing required key " + key;
  const Json& value = call.args.at(key);
  if (!value.is_string())
    return prefix + "expected a string";
  if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
    return prefix + "contains a NUL character";
  out = value.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::variant<BridgeCall, std::string> decode_bridge_message(std::string_view json_text) {
  auto parsed = parse_bounded_json(json_text);
  if (auto* refused = std::get_if<JsonRefusal>(&parsed)) {
    if (refused->kind != JsonRefusal::Kind::Invalid || refused->reason != "not valid JSON")
      return "invalid bridge message: " + refused->reason;
  }
  const Json* message = std::get_if<Json>(&parsed);
  if (!message || !message->is_object() || !message->contains("cmd") ||
      !message->at("cmd").is_string()) {
    return std::string("invalid bridge message: expected {cmd: string, args: object}");
  }
  BridgeCall call{message->at("cmd").get<std::string>(), Json::object()};
  if (message->contains("args")) {
    if (!message->at("args").is_object())
      return std::string("invalid bridge message: `args` must be an object");
    call.args = message->at("args");
  }
  return call;
}

Bridge::Bridge(CommandHandler& commands, const PermissionTable& permissions,
               std::string window_label, ShellOps& shell, std::shared_ptr<PageChannel> page)
    : commands_(commands),
      permissions_(permissions),
      window_label_(std::move(window_label)),
      shell_(shell),
      page_(std::move(page)) {}

void Bridge::handle(std::string_view page_uri, std::string_view message_json, BridgeReply reply) {
  // Nothing else should ever be loaded, but a page from elsewhere must not reach the host.
  if (!is_app_uri(page_uri)) {
    reply(Answer::reject("bridge calls are accepted only from the app's own page"));
    return;
  }
  auto decoded = decode_bridge_message(message_json);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    reply(Answer::reject(*error));
    return;
  }
  const BridgeCall& call = std::get<BridgeCall>(decoded);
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
  if (auto refused = permissions_.refusal(window_label_, call.name)) {
    reply(Answer::reject(*refused));
    return;
  }
  const std::string& op = call.name;
  if (op == "shell.open_url") {
    std::string url;
    if (auto error = string_arg(call, "url", url)) {
      reply(Answer::reject(*error));
      return;
    }
    auto failed = shell_.open_url(url);
    reply(failed ? Answer::reject(*failed) : Answer::reply(nullptr));
  } else if (op == "shell.pick_folder") {
    shell_.pick_folder([reply = std::move(reply)](std::optional<std::string> folder) {
      reply(Answer::reply(folder ? OrderedJson(*folder) : OrderedJson(nullptr)));
    });
  } else if (op == "shell.pick_install_file") {
    shell_.pick_install_file([reply = std::move(reply)](std::optional<std::string> file) {
      reply(Answer::reply(file ? OrderedJson(*file) : OrderedJson(nullptr)));
    });
  } else if (op == "shell.write_clipboard") {
    std::string text;
    if (auto error = string_arg(call, "text", text)) {
      reply(Answer::reject(*error));
      return;
    }
    auto failed = shell_.write_clipboard(text);
    reply(failed ? Answer::reject(*failed) : Answer::reply(nullptr));
  } else if (op == "shell.close_window") {
    reply(Answer::reply(nullptr));
    shell_.close_window();
  } else if (op == "shell.window_title") {
    reply(Answer::reply(shell_.window_title()));
  } else if (op == "shell.window_size") {
    WindowSize size = shell_.window_size();
    OrderedJson answer = OrderedJson::object();
    answer["width"] = size.width;
    answer["height"] = size.height;
    reply(Answer::reply(std::move(answer)));
  } else if (op == "shell.check_updates") {
    if (UpdateService* updater = shell_.updater()) {
      updater->check_for_updates();
      reply(Answer::reply(nullptr));
    } else {
      reply(Answer::reject("Updater not ready"));
    }
  } else {
    // Granted but not offered by this shell.
    reply(Answer::reject("shell operation `" + op + "` is not permitted"));
  }
}

}  // namespace corvane
