// Where this user's scratch files go, and a private folder there. On macOS TMPDIR is normally a
// per-user folder; without it the standard lookup lands in /tmp (/private/tmp), which every user
// shares, so a folder made there is accepted only as this user's own that no one else may enter.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane {

// The system's per-user temporary folder, where the platform has one (macOS); nothing elsewhere.
std::optional<std::filesystem::path> system_user_temp_dir();

// The folder to use instead of the standard lookup (TMPDIR, TMP, ..., /tmp): the system's
// per-user folder when TMPDIR is unset or empty; nothing when the standard lookup applies.
std::optional<std::filesystem::path> user_temp_fallback(
    const char* tmpdir, const std::optional<std::filesystem::path>& system_user_temp);

// This user's temporary folder: TMPDIR when set, else the system's per-user folder, else the
// standard lookup; `ec` set when there is none.
std::filesystem::path user_temp_dir(std::error_code& ec);

// Why a folder is not one to work in privately.
enum class PrivateDirFault {
  kNone,
  kCannotCreate,   // `error` says why
  kCannotExamine,  // `error` says why
  kSymlink,
  kNotAFolder,
  kOtherOwner,
  kOthersMayEnter,  // `mode` is its permission bits
};

struct PrivateDirCheck {
  PrivateDirFault fault = PrivateDirFault::kNone;
  int error = 0;
  mode_t mode = 0;

  bool ok() const { return fault == PrivateDirFault::kNone; }
};

// Creates `dir` with mode 0700 (unless something is already there) and then accepts it only as a
// real folder of this user that no one else may enter.
PrivateDirCheck make_private_dir(const std::filesystem::path& dir);

}  // namespace corvane
