// Where scratch files go when TMPDIR is unset. On macOS TMPDIR is normally a per-user folder;
// without it the standard lookup lands in /tmp (/private/tmp), which every user shares.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane {

// The system's per-user temporary folder, where the platform has one (macOS); nothing elsewhere.
std::optional<std::filesystem::path> system_user_temp_dir();

// The folder to use instead of the standard lookup (TMPDIR, TMP, ..., /tmp): the system's
// per-user folder when TMPDIR is unset or empty; nothing when the standard lookup applies.
std::optional<std::filesystem::path> user_temp_fallback(
    const char* tmpdir, const std::optional<std::filesystem::path>& system_user_temp);

}  // namespace corvane
