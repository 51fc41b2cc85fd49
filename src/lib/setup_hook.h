// The setup hook and the menu-event handler the shell calls on the UI thread. On macOS they
// install the application menu and drive the update service; elsewhere there is neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace corvane {

inline constexpr std::string_view kCheckUpdatesItem = "check-updates";

// Success, or the first error met while building the menu.
std::optional<std::string> run_setup_hook(AppHandle& app);

void handle_menu_event(AppHandle& app, std::string_view item_id);

}  // namespace corvane
