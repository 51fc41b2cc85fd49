#include "shell/shell_operations.h"

#include "shell/shell_failure.h"

namespace corvane {
namespace {

// The page's answer to an operation that has nothing to tell but its failure.
Answer done_or_refused(const Status& done) {
  return done ? Answer::reply(nullptr) : Answer::reject(shell_failure_text(done.error()));
}

}  // namespace

const std::vector<ShellOperation>& shell_operations() {
  static const std::vector<ShellOperation> table = {
#if defined(CORVANE_AUTOMATION)
    // window queries: only the end-to-end tests ask them, so builds for users leave them out
    {{"shell.window_title", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       reply(Answer::reply(shell.window_title()));
       return Status();
     }},
    {{"shell.window_size", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       WindowSize size = shell.window_size();
       OrderedJson answer = OrderedJson::object();
       answer["width"] = size.width;
       answer["height"] = size.height;
       reply(Answer::reply(std::move(answer)));
       return Status();
     }},
#endif
    // window: close
    {{"shell.close_window", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       reply(Answer::reply(nullptr));
       shell.close_window();
       return Status();
     }},
    // dialogs: the folder picker (message boxes come from the page's alert/confirm)
    {{"shell.pick_folder", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       shell.pick_folder([reply = std::move(reply)](std::optional<std::string> folder) {
         reply(Answer::reply(folder ? OrderedJson(*folder) : OrderedJson(nullptr)));
       });
       return Status();
     }},
    {{"shell.pick_install_file", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       shell.pick_install_file([reply = std::move(reply)](std::optional<std::string> file) {
         reply(Answer::reply(file ? OrderedJson(*file) : OrderedJson(nullptr)));
       });
       return Status();
     }},
    // clipboard: write only, for copying the install transcript
    {{"shell.write_clipboard", {{"text", ArgType::String}}},
     [](ShellOps& shell, const CallArgs& args, BridgeReply reply) {
       return with_args(
           [&](const std::string& text) { reply(done_or_refused(shell.write_clipboard(text))); },
           args.text("text"));
     }},
    // URL opener: http, https, mailto and tel addresses
    {{"shell.open_url", {{"url", ArgType::String}}},
     [](ShellOps& shell, const CallArgs& args, BridgeReply reply) {
       return with_args(
           [&](const std::string& url) { reply(done_or_refused(shell.open_url(url))); },
           args.text("url"));
     }},
    {{"shell.check_updates", {}},
     [](ShellOps& shell, const CallArgs&, BridgeReply reply) {
       UpdateService* updater = shell.updater();
       if (!updater) {
         reply(Answer::reject("Updater not ready"));
         return Status();
       }
       updater->check_for_updates();
       reply(Answer::reply(nullptr));
       return Status();
     }},
  };
  return table;
}

const ShellOperation* find_shell_operation(std::string_view name) {
  for (const auto& op : shell_operations()) {
    // Compares the whole name, case included; the result points into the static table, so callers
    // must not free it.
    if (name == op.call.name)
      return &op;
  }
  return nullptr;
}

}  // namespace corvane
