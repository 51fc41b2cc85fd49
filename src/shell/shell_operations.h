// The shell's own page calls ("shell." names): each declared like a command, with its typed
// arguments and where it runs. A name that is not in the table is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_binding.h"
#include "core/command_handler.h"
#include "shell/shell.h"

namespace corvane {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// What a backend does for the "shell." operations. Called on the UI thread.
class ShellOps {
 public:
  virtual ~ShellOps() = default;
  // Hands an http, https, mailto or tel address to the system (failures: shell_failure.h).
  virtual Status open_url(const std::string& url) = 0;
  // Answers the chosen folder's absolute path, or nothing when cancelled (on the UI thread).
  virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
  // The same for the file to install the CLI from (a .tar.gz, a .whl or a source folder).
  virtual void pick_install_file(std::function<void(std::optional<std::string>)> done) = 0;
  // Puts `text` on the system clipboard, or answers why it could not.
  virtual Status write_clipboard(const std::string& text) = 0;
  virtual void close_window() = 0;
  virtual std::string window_title() = 0;
  virtual WindowSize window_size() = 0;
  virtual UpdateService* updater() = 0;
};

// Answers one page call; always called on the UI thread.
using BridgeReply = std::function<void(Answer)>;

struct ShellOperation {
  CallBinding call;
  // Replies through the BridgeReply, or answers the refusal of an argument it asked for (and
  // then has not replied).
  std::function<Status(ShellOps&, const CallArgs&, BridgeReply)> body;
};

const std::vector<ShellOperation>& shell_operations();
// The operation of that exact name, or null.
const ShellOperation* find_shell_operation(std::string_view name);

}  // namespace corvane
