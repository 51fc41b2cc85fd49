/*
 * Asks confstr twice, first for the size, which counts the terminating NUL, then for the text; 0
 * from either means no folder.
 */
#include <unistd.h>

#include <string>

#include "support/user_temp_dir.h"

namespace corvane {

std::optional<std::filesystem::path> system_user_temp_dir() {
  const size_t size = confstr(_CS_DARWIN_USER_TEMP_DIR, nullptr, 0);
  if (size == 0)
    return std::nullopt;
  std::string dir(size, '\0');
  if (confstr(_CS_DARWIN_USER_TEMP_DIR, dir.data(), dir.size()) == 0)
    return std::nullopt;
  dir.resize(size - 1);  // the terminating NUL
  return std::filesystem::path(dir);
}

}  // namespace corvane
