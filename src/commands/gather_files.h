// The gathering files inside a project folder: where they live, reading the saved outline back,
// writing the host's own files, and telling whether the outline changed during a run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"
#include "core/records.h"

namespace corvane {

std::filesystem::path gather_dir(const std::string& project);
std::filesystem::path requirements_file(const std::string& project);
std::filesystem::path outline_file(const std::string& project);

// Causes of a failed outline read (`Failure::cause`). Missing, unreadable, not UTF-8 and not
// JSON carry none of their own: to the user they are all "no saved outline".
inline constexpr const char* kOutlineNotRegular = "not-regular";  // a FIFO, folder, link, ...
inline constexpr const char* kOutlineTooLarge = "too-large";      // over the JSON size cap

// The outline saved in the project, when the file is a regular file (links are not followed)
// that reads as UTF-8 text holding one JSON value within the JSON limits; else why not.
Expected<Json> read_saved_outline(const std::string& project);

// Replaces `path` with `content` as a whole: written to a temporary file in the same folder,
// flushed to the disk, then renamed over `path`. The file keeps the permissions of the regular
// file it replaces; a new one gets 0644 less the umask. On failure `path` is left as it was and
// the answer is the error number.
std::optional<int> replace_file_atomically(const std::filesystem::path& path,
                                           const std::string& content);

// What stood at a path at one moment, without opening anything but a regular file: its identity,
// kind, size, change times and, for a regular file within the JSON cap, a hash of its content.
struct FileSnapshot {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t type = 0;
  std::uintmax_t size = 0;
  timespec modified{};
  timespec changed{};
  std::size_t content_hash = 0;

  bool regular() const;
  bool operator==(const FileSnapshot& other) const;
};

// Nothing when nothing is there (links are not followed: a link is what stands there).
std::optional<FileSnapshot> snapshot_file(const std::filesystem::path& path);

}  // namespace corvane
