// Which of the shell's own operations the page may call. Commands of the command table need no
// grant; every "shell." operation needs one from a capability bound to the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Capability {
  std::string name;
  std::string window;  // the window label the grant is bound to
  std::vector<std::string> operations;
};

class PermissionTable {
 public:
  explicit PermissionTable(std::vector<Capability> capabilities = {})
      : capabilities_(std::move(capabilities)) {}

  // `default` and `macos-updater`, both bound to the window `main`, each granting the shell
  // operations that name it.
  static PermissionTable standard();

  bool grants(std::string_view window, std::string_view operation) const;
  // The refusal text for an operation without a grant; nothing when it is granted.
  std::optional<std::string> refusal(std::string_view window, std::string_view operation) const;

 private:
  std::vector<Capability> capabilities_;
};

}  // namespace corvane
