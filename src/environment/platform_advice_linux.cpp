#include "environment/platform_advice.h"

#include "environment/distro.h"
#include "support/text.h"

namespace corvane {

std::optional<std::string> python_install_next(const MachineLayout& layout) {
  return python_install_command(read_os_release(layout.os_release));
}

std::optional<std::string> pipx_install_next(const MachineLayout& layout) {
  return pipx_install_command(read_os_release(layout.os_release));
}

bool candidate_belongs_here(std::string_view path) {
  return !contains(path, "/opt/homebrew/");
}

}  // namespace corvane
