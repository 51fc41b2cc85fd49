/*
 * Reads a file in chunks of 16 KiB into one string, and reports a failed open, a failed read or a
 * passed limit in the result instead of throwing.
 */
#include "support/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/process.h"

namespace corvane {

FileRead read_file(const std::filesystem::path& path, size_t max_bytes, Links links) {
  FileRead result;
  const int no_follow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | no_follow));
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result.error = errno;
      return result;
    }
    if (n == 0)
      return result;
    // Tested before appending, so content stays within max_bytes; a file of exactly that size
    // still succeeds.
    if (result.content.size() + static_cast<size_t>(n) > max_bytes) {
      result.too_large = true;
      return result;
    }
    result.content.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace corvane
