/*
 * Builds the paths of a project's gathering files and moves whole files between disk and memory.
 * The path helpers only join names and touch no disk. Reads are capped in size before UTF-8 and
 * JSON checks, and a failure at any of these stages gives the same empty answer. Two snapshots
 * compare equal only when size, time and hash all match.
 */
#include "commands/gather_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

#include "support/bounded_json.h"
#include "support/file_read.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

fs::path gather_dir(const std::string& project) {
  return fs::path(project) / ".cvn" / "gather";
}

fs::path requirements_file(const std::string& project) {
  return gather_dir(project) / "source-requirements.txt";
}

fs::path outline_file(const std::string& project) {
  return gather_dir(project) / "outline.json";
}

std::optional<Json> load_saved_outline(const std::string& project) {
  const JsonLimits limits;
  // A file too large to be an outline is not read whole.
  FileRead read = read_file(outline_file(project), limits.max_bytes);
  if (!read.ok() || !is_valid_utf8(read.content))
    return std::nullopt;
  auto parsed = parse_bounded_json(read.content, limits);
  if (auto* value = std::get_if<Json>(&parsed))
    return std::move(*value);
  return std::nullopt;
}

std::optional<int> replace_file_atomically(const fs::path& path, const std::string& content) {
  // mkostemp writes the chosen name over the six X's, so from then on this string names the real
  // temporary file.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0)
    return errno;
  // Whatever goes wrong from here, the half-written temporary file must not stay behind.
  auto fail = [&](int error) {
    // The error arrives by value, so these calls may change errno without losing it.
    fd.reset();
    unlink(temp.c_str());
    return error;
  };
  struct stat old {};
  // mkostemp creates the file as 0600. A replaced file passes on its own bits, say 0640; a new one
  // gets 0644, since fchmod ignores the umask.
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (fchmod(fd.get(), mode) != 0)
    return fail(errno);
  std::string_view rest(content);
  // One write may take only part: 4 of 10 bytes leaves 6 for the next round.
  while (!rest.empty()) {
    ssize_t n = write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // A full disk may first show when the data is flushed, or even when the file is closed.
  if (fsync(fd.get()) != 0)
    return fail(errno);
  if (close(fd.release()) != 0)
    return fail(errno);
  if (rename(temp.c_str(), path.c_str()) != 0)
    return fail(errno);
  return std::nullopt;
}

std::optional<FileSnapshot> snapshot_file(const fs::path& path) {
  std::error_code ec;
  FileSnapshot snapshot;
  snapshot.modified = fs::last_write_time(path, ec);
  if (ec)
    return std::nullopt;
  FileRead read = read_file(path, JsonLimits{}.max_bytes);
  if (!read.ok())
    return std::nullopt;
  snapshot.size = read.content.size();
  // std::hash promises equal results only within one program run, so this value must not be
  // stored.
  snapshot.content_hash = std::hash<std::string>{}(read.content);
  return snapshot;
}

}  // namespace corvane
