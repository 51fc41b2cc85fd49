/*
 * Falls back to the system's per-user folder only when TMPDIR is null or empty and that folder's
 * path is not.
 */
#include "support/user_temp_dir.h"

namespace corvane {

std::optional<std::filesystem::path> user_temp_fallback(
    const char* tmpdir, const std::optional<std::filesystem::path>& system_user_temp) {
  if (tmpdir && *tmpdir)
    return std::nullopt;
  if (system_user_temp && !system_user_temp->empty())
    return system_user_temp;
  return std::nullopt;
}

}  // namespace corvane
