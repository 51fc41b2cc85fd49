#include "support/paths.h"

#include <system_error>

#include "support/text.h"

namespace corvane {

std::string path_text(const std::filesystem::path& path) {
  return decode_utf8_lossy(path.string());
}

bool is_regular_file_at(const std::filesystem::path& path) {
  // The error_code overload returns false where the other would throw.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".")
      parts.push_back(part);
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace corvane
