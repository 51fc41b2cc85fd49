// The page-to-host bridge without the web engine: decodes a posted message, checks where it came
// from, and routes it to a shell operation or to the command table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_handler.h"
#include "core/expected.h"
#include "shell/page_channel.h"
#include "shell/shell_operations.h"

namespace corvane {

struct BridgeCall {
  std::string name;
  Json args;  // always an object
};

// {cmd: string, args: object}; `args` may be left out. Otherwise a kInvalid failure whose
// `detail` says what is wrong with the message.
Expected<BridgeCall> decode_bridge_message(std::string_view json_text);

// The rejection's text for a message that did not decode.
std::string bridge_failure_text(const Failure& failure);

class Bridge {
 public:
  Bridge(CommandHandler& commands, ShellOps& shell, std::shared_ptr<PageChannel> page);

  // `page_uri` is the view's address when the message arrived.
  void handle(std::string_view page_uri, std::string_view message_json, BridgeReply reply);

 private:
  void run_shell_operation(const BridgeCall& call, BridgeReply reply);

  CommandHandler& commands_;
  ShellOps& shell_;
  std::shared_ptr<PageChannel> page_;
};

}  // namespace corvane
