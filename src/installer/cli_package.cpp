#include "installer/cli_package.h"

#include "environment/cli_version.h"

namespace corvane {

std::optional<std::string> pinned_requirement(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!name.starts_with(kCliWheelPrefix) || !name.ends_with(".whl"))
    return std::nullopt;
  name.remove_prefix(kCliWheelPrefix.size());
  const std::string_view version = name.substr(0, name.find('-'));
  // Only a plain release pins cleanly; anything else is installed from its path as before.
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string_view::npos ||
      !parse_version(version)) {
    return std::nullopt;
  }
  return std::string(kCliDistribution) + "==" + std::string(version);
}

}  // namespace corvane
