/*
 * Reads the version from a wheel's file name and turns a plain release of the CLI into an exact
 * pip requirement.
 */
#include "installer/cli_package.h"

#include "environment/cli_version.h"

namespace corvane {

std::optional<std::string_view> wheel_version(std::string_view file_name,
                                              std::string_view project) {
  // A name equal to the project gives an empty substr here and is refused, so the substr below
  // starts within the name.
  if (!file_name.starts_with(project) || file_name.substr(project.size(), 1) != "-" ||
      !file_name.ends_with(".whl")) {
    return std::nullopt;
  }
  const std::string_view rest = file_name.substr(project.size() + 1);
  return rest.substr(0, rest.find('-'));
}

std::optional<std::string> pinned_requirement(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::optional<std::string_view> version = wheel_version(name, kCliWheelProject);
  // Only a plain release pins cleanly; anything else is installed from its path as before.
  if (!version || version->empty() ||
      version->find_first_not_of("0123456789.") != std::string_view::npos ||
      !parse_version(*version)) {
    // "0.5.0rc1" ends here because of its letters, while "0.5.0" goes on to parse_version.
    return std::nullopt;
  }
  return std::string(kCliDistribution) + "==" + std::string(*version);
}

}  // namespace corvane
