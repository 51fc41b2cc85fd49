#include "support/user_temp_dir.h"

namespace corvane {

// /tmp is the per-user answer here: systemd and the like give each user a private TMPDIR when
// they want one.
std::optional<std::filesystem::path> system_user_temp_dir() {
  return std::nullopt;
}

}  // namespace corvane
