// The web-view shell as the application sees it. A backend (GTK + WebKitGTK here; Cocoa +
// WKWebView on macOS) implements the entry points at the bottom; everything above them is
// shared by all backends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_handler.h"
#include "core/expected.h"
#include "shell/app_context.h"

namespace corvane {

// The software-update service's state (present only in a packaged macOS run).
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual void check_for_updates() = 0;    // user-initiated: the framework shows its windows
  virtual void check_in_background() = 0;  // silent unless an update is found
};

struct MenuEntry {
  enum class Kind { Item, Standard, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;        // Item: reaches the menu-event handler
  std::string text;      // Item and Submenu title
  std::string standard;  // Standard: the platform item's name ("about", "quit", "copy"...)
  bool enabled = true;
  std::vector<MenuEntry> children;  // Submenu
};

// The running application as the setup hook and the menu-event handler see it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sets the menu bar (a list of submenus), or answers the kMenuBar / kNoMenuBar start failure.
  virtual Status set_application_menu(const std::vector<MenuEntry>& bar) = 0;
  // Shared state: the update service's, or null when it created no updater.
  virtual UpdateService* updater() = 0;
};

struct ShellOptions {
  bool automation = false;  // driven by WebDriver (only when the backend has it compiled in)
};

struct ShellHooks {
  // Runs once on the UI thread after the window is created; a failure ends the application.
  std::function<Status(AppHandle&)> setup;
  std::function<void(AppHandle&, std::string_view item_id)> menu_event;
  CommandHandler* commands = nullptr;  // the command handler of every non-"shell." page call
};

// --- implemented by the backend ---

// Whether this build can be driven by WebDriver.
bool shell_supports_automation();

// Process-wide preparation before any thread starts (the environment is not thread-safe).
void prepare_shell_process(const ShellOptions& options);

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the window on the embedded page, runs the setup hook, then the event loop until the
  // window is closed. Answers done then, or why it could not start (start_failure_text words
  // it). Task threads may still hand answers to the shell afterwards: keep it until the process
  // ends.
  virtual Status run() = 0;
  // After run(): the signal (SIGINT, SIGTERM, SIGHUP) that closed the window, else 0.
  virtual int stopped_by_signal() const { return 0; }
};

// `context` and `hooks` must outlive the shell.
std::unique_ptr<Shell> create_shell(const AppContext& context, const ShellHooks& hooks,
                                    const ShellOptions& options);

}  // namespace corvane
