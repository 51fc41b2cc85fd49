/*
 * Chooses the folder for the user's scratch files, and creates or checks a private folder,
 * reporting the first check that fails.
 */
#include "support/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

std::optional<std::filesystem::path> user_temp_fallback(
    const char* tmpdir, const std::optional<std::filesystem::path>& system_user_temp) {
  // A set TMPDIR wins: returning nothing leaves it to the standard lookup, which reads it itself.
  if (tmpdir && *tmpdir)
    return std::nullopt;
  if (system_user_temp && !system_user_temp->empty())
    return system_user_temp;
  return std::nullopt;
}

std::filesystem::path user_temp_dir(std::error_code& ec) {
  ec.clear();
  if (auto fallback = user_temp_fallback(std::getenv("TMPDIR"), system_user_temp_dir()))
    return *fallback;
  return std::filesystem::temp_directory_path(ec);
}

PrivateDirCheck make_private_dir(const std::filesystem::path& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) {
    chmod(dir.c_str(), 0700);  // a strict umask must not lock the owner out
  } else if (errno != EEXIST) {
    return {PrivateDirFault::kCannotCreate, errno, 0};
  }
  struct stat st {};
  // A folder that already existed passes through the same checks as a new one. lstat does not
  // follow links, so a link shows as itself here.
  if (lstat(dir.c_str(), &st) != 0)
    return {PrivateDirFault::kCannotExamine, errno, 0};
  if (S_ISLNK(st.st_mode))
    return {PrivateDirFault::kSymlink, 0, 0};
  if (!S_ISDIR(st.st_mode))
    return {PrivateDirFault::kNotAFolder, 0, 0};
  if (st.st_uid != geteuid())
    return {PrivateDirFault::kOtherOwner, 0, 0};
  // Any group or other bit refuses the folder: 0750 & 077 is 050, so 0750 is reported and left
  // unchanged.
  if ((st.st_mode & 077) != 0)
    return {PrivateDirFault::kOthersMayEnter, 0, static_cast<mode_t>(st.st_mode & 07777)};
  return {};
}

}  // namespace corvane
