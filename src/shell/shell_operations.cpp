#include "shell/shell_operations.h"

namespace corvane {
namespace {

Answer done_or_refused(const std::optional<std::string>& error) {
  return error ? Answer::reject(*error) : Answer::reply(nullptr);
}

}  // namespace

const std::vector<ShellOperation>& shell_operations() {
  constexpr RunsOn kUi = RunsOn::UiThread;
  static const std::vector<ShellOperation> table = {
#if defined(CORVANE_AUTOMATION)
    // window queries: only the end-to-end tests ask them, so builds for users leave them out
    {{"shell.window_title", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       reply(Answer::reply(shell.window_title()));
     }},
    {{"shell.window_size", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       WindowSize size = shell.window_size();
       OrderedJson answer = OrderedJson::object();
       answer["width"] = size.width;
       answer["height"] = size.height;
       reply(Answer::reply(std::move(answer)));
     }},
#endif
    // window: close
    {{"shell.close_window", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       reply(Answer::reply(nullptr));
       shell.close_window();
     }},
    // dialogs: the folder picker (message boxes come from the page's alert/confirm)
    {{"shell.pick_folder", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       shell.pick_folder([reply = std::move(reply)](std::optional<std::string> folder) {
         reply(Answer::reply(folder ? OrderedJson(*folder) : OrderedJson(nullptr)));
       });
     }},
    {{"shell.pick_install_file", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       shell.pick_install_file([reply = std::move(reply)](std::optional<std::string> file) {
         reply(Answer::reply(file ? OrderedJson(*file) : OrderedJson(nullptr)));
       });
     }},
    // clipboard: write only, for copying the install transcript
    {{"shell.write_clipboard", {{"text", ArgType::String}}, kUi},
     [](ShellOps& shell, const CallArgs& args, BridgeReply reply) {
       reply(done_or_refused(shell.write_clipboard(args.text("text"))));
     }},
    // URL opener: http, https, mailto and tel addresses
    {{"shell.open_url", {{"url", ArgType::String}}, kUi},
     [](ShellOps& shell, const CallArgs& args, BridgeReply reply) {
       reply(done_or_refused(shell.open_url(args.text("url"))));
     }},
    {{"shell.check_updates", {}, kUi},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       UpdateService* updater = shell.updater();
       if (!updater) {
         reply(Answer::reject("Updater not ready"));
         return;
       }
       updater->check_for_updates();
       reply(Answer::reply(nullptr));
     }},
  };
  return table;
}

const ShellOperation* find_shell_operation(std::string_view name) {
  for (const auto& op : shell_operations()) {
    if (name == op.call.name)
      return &op;
  }
  return nullptr;
}

}  // namespace corvane
