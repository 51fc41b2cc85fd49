/*
 * Builds the grant table from the shell operations' own declarations and answers whether a window
 * may call an operation. One capability must match both the window label and the operation name
 * exactly, so an empty table refuses everything.
 */
#include "shell/permissions.h"

#include <algorithm>

#include "shell/shell_operations.h"

namespace corvane {

PermissionTable PermissionTable::standard() {
  // Each operation names its capability where it is declared; both are bound to the window.
  std::vector<Capability> capabilities = {{"default", "main", {}}, {"macos-updater", "main", {}}};
  for (const ShellOperation& op : shell_operations()) {
    for (Capability& capability : capabilities) {
      // An operation naming a capability outside this list joins none, and is then refused for
      // every window.
      if (capability.name == op.capability)
        capability.operations.push_back(op.call.name);
    }
  }
  return PermissionTable(std::move(capabilities));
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
