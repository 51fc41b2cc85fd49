#include "commands/project_path.h"

#include "environment/tool_env.h"

namespace corvane {

std::optional<std::string> absolute_project_path(const std::string& trimmed, const EnvBlock& env) {
  std::string path = trimmed;
  if (path == "~" || path.starts_with("~/")) {
    // "~user" is not expanded: it names another user's folder, which the wizard has no use for.
    std::optional<std::string> home = home_directory(env);
    if (!home)
      return std::nullopt;
    std::string rest = path.substr(1);
    while (!home->empty() && home->back() == '/' && !rest.empty())
      home->pop_back();
    path = *home + rest;
  }
  if (path.empty() || path.front() != '/')
    return std::nullopt;
  return path;
}

}  // namespace corvane
