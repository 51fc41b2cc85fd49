/*
 * Turns paths into text and tests them for being regular files.
 */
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

}  // namespace corvane
