// Placeholder bodies until the project operations land; replaced file by file.
#include <stdexcept>

#include "commands/cli_runner.h"
#include "commands/project_commands.h"

namespace corvane {
// Throws whatever it is given, so a caller gets an exception here and not a result with `ok`
// false.
CommandResult run_cvn(const HostConfig&, const std::vector<std::string>&,
                      std::optional<std::string_view>) {
  throw std::logic_error("not available yet");
}
CommandResult init_project(const HostConfig&, const std::string&, const std::string&, bool) {
  throw std::logic_error("not available yet");
}
ExtractResult gather_extract(const HostConfig&, const std::string&, const std::string&, bool) {
  throw std::logic_error("not available yet");
}
CommandResult gather_apply(const HostConfig&, const std::string&, bool) {
  throw std::logic_error("not available yet");
}
// Answers an empty optional instead of throwing like its neighbours, so a caller needs no handler
// and sees the same as when there is no outline.
std::optional<Json> gather_saved_outline(const std::string&) {
  return std::nullopt;
}
CommandResult open_folder(const HostConfig&, const std::string&) {
  throw std::logic_error("not available yet");
}
}  // namespace corvane
