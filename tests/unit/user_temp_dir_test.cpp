/*
 * Runs user_temp_fallback over a table of TMPDIR values and system folders. The system's folder
 * comes back only when TMPDIR is null or empty; a TMPDIR that names a folder yields no fallback.
 */
#include "support/user_temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(UserTempDir, TheSystemsPerUserFolderOnlyStandsInForAMissingTmpdir) {
  const fs::path per_user = "/var/folders/xy/abc/T/";
  struct Case {
    const char* tmpdir;
    // A nullopt and an empty path must both end in no fallback.
    std::optional<fs::path> system;
    std::optional<fs::path> expected;
  } cases[] = {
      {nullptr, per_user, per_user},
      {"", per_user, per_user},  // an empty TMPDIR names no folder
      {"/Users/me/tmp", per_user, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},  // no such folder here: the standard lookup
      {nullptr, fs::path(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_temp_fallback(c.tmpdir, c.system), c.expected)
        << (c.tmpdir ? c.tmpdir : "(unset)") << " " << c.system.value_or("(none)");
  }
}

}  // namespace
}  // namespace corvane
