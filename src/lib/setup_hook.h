// The setup hook and the menu-event handler the shell calls on the UI thread. Where the platform
// has an application menu they install it and drive the update service; the GTK shell has
// neither, and no macOS shell exists yet (docs/macos.md plans it), so today they do nothing.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace corvane {

inline constexpr std::string_view kCheckUpdatesItem = "check-updates";

// Done, or the menu bar's failure.
Status run_setup_hook(AppHandle& app);

void handle_menu_event(AppHandle& app, std::string_view item_id);

}  // namespace corvane
