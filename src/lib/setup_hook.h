// The setup hook and the menu-event handler the shell calls on the UI thread. Where the platform
// has an application menu they install it and drive the update service; the GTK shell has
// neither, and no macOS shell exists yet (docs/macos.md plans it), so today they do nothing.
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
