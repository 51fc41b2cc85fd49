// Placeholder bodies until environment discovery lands; replaced file by file.
#include <stdexcept>

#include "environment/prerequisites.h"

namespace corvane {
const char* build_platform() {
  return "linux";
}
OrderedJson check_prerequisites(const HostConfig&) {
  throw std::logic_error("not available yet");
}
}  // namespace corvane
