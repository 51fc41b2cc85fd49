// Placeholder bodies until environment discovery lands; replaced file by file.
#include <stdexcept>

#include "environment/cli_location.h"
#include "environment/cli_version.h"
#include "environment/prerequisites.h"
#include "environment/python.h"

namespace corvane {
PythonInfo find_python(const MachineLayout&) {
  return {};
}
bool detect_pipx(const std::optional<std::string>&, const MachineLayout&) {
  return false;
}
std::optional<CliInvocation> locate_cli(const HostConfig&) {
  return std::nullopt;
}
CommandResult cli_not_found_result() {
  return CommandResult::failure("not available yet");
}
const char* build_platform() {
  return "linux";
}
OrderedJson check_prerequisites(const HostConfig&) {
  throw std::logic_error("not available yet");
}
}  // namespace corvane
