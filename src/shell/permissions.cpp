#include "shell/permissions.h"

#include <algorithm>

namespace corvane {

PermissionTable PermissionTable::standard() {
  return PermissionTable({
      {"default",
       "main",
       {
           // window: read-only queries and close
           "shell.window_title",
           "shell.window_size",
           "shell.close_window",
           // dialogs: the folder picker (message boxes come from the page's alert/confirm)
           "shell.pick_folder",
           "shell.pick_install_file",
           // clipboard: write only, for copying the install transcript
           "shell.write_clipboard",
           // URL opener: http, https, mailto and tel addresses
           "shell.open_url",
       }},
      {"macos-updater", "main", {"shell.check_updates"}},
  });
}

bool PermissionTable::grants(std::string_view window, std::string_view operation) const {
  return std::any_of(capabilities_.begin(), capabilities_.end(), [&](const Capability& c) {
    return c.window == window &&
           std::find(c.operations.begin(), c.operations.end(), operation) != c.operations.end();
  });
}

std::optional<std::string> PermissionTable::refusal(std::string_view window,
                                                    std::string_view operation) const {
  if (grants(window, operation))
    return std::nullopt;
  return "shell operation `" + std::string(operation) + "` is not permitted";
}

}  // namespace corvane
