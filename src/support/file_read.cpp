#include "support/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/paths.h"
#include "support/process.h"

namespace corvane {
namespace {

// Whether what stands at `path` is there but no regular file: a socket, say, cannot be opened at
// all (ENXIO), nor a link with O_NOFOLLOW (ELOOP).
bool exists_not_regular(const std::filesystem::path& path, Links links) {
  struct stat info {};
  const int found =
      links == Links::kRefuse ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
  return found == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

FileRead read_file(const std::filesystem::path& path, size_t max_bytes, Links links) {
  FileRead result;
  const int no_follow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow));
  if (fd.get() < 0) {
    result.error = errno;
    if (exists_not_regular(path, links)) {
      result.error = 0;
      result.not_regular = true;
    }
    return result;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.not_regular = true;
    return result;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result.too_large = true;
    return result;
  }
  char buffer[65536];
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
    // The file may grow while it is read.
    if (result.content.size() + static_cast<size_t>(n) > max_bytes) {
      result.too_large = true;
      return result;
    }
    result.content.append(buffer, static_cast<size_t>(n));
  }
}

std::string not_regular_file_text(const std::filesystem::path& path) {
  return path_text(path) + " is not a regular file.";
}

}  // namespace corvane
