#include "environment/platform_advice.h"

namespace corvane {

// The python.org installer is the advice on macOS, as the notes give it.
std::optional<std::string> python_install_next(const MachineLayout&) {
  return std::nullopt;
}

std::optional<std::string> pipx_install_next(const MachineLayout&) {
  return "brew install pipx";
}

bool candidate_belongs_here(std::string_view) {
  return true;
}

}  // namespace corvane
