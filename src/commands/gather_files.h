// The gathering files inside a project folder: where they live, reading the saved outline back,
// writing the host's own files, and telling whether the outline changed during a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/records.h"

namespace corvane {

std::filesystem::path gather_dir(const std::string& project);
std::filesystem::path requirements_file(const std::string& project);
std::filesystem::path outline_file(const std::string& project);

// The outline saved in the project, when the file reads as UTF-8 text holding one JSON value.
std::optional<Json> load_saved_outline(const std::string& project);

// Replaces `path` with `content` as a whole: written to a temporary file in the same folder,
// flushed to the disk, then renamed over `path`. On failure `path` is left as it was and the
// answer is the error number.
std::optional<int> replace_file_atomically(const std::filesystem::path& path,
                                           const std::string& content);

// What a file looked like at one moment; nothing when it could not be read.
struct FileSnapshot {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  std::size_t content_hash = 0;

  bool operator==(const FileSnapshot&) const = default;
};

std::optional<FileSnapshot> snapshot_file(const std::filesystem::path& path);

}  // namespace corvane
