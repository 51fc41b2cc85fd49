// Placeholder body until the installer lands.
#include <stdexcept>

#include "installer/install_command.h"

namespace corvane {
CommandResult install_cli(const HostConfig&, EventSink&) {
  throw std::logic_error("not available yet");
}
}  // namespace corvane
