// Reading a whole file, with the reason when it cannot be. Only a regular file is read: a FIFO,
// a device or a socket where a file is expected is refused at once instead of blocking the
// reader or feeding it without end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane {

struct FileRead {
  std::string content;
  int error = 0;             // errno of the failed open or read; 0 when read
  bool not_regular = false;  // a folder, FIFO, device or socket (or a refused link)
  bool too_large = false;    // over the caller's limit; content then holds less
  bool ok() const { return error == 0 && !not_regular && !too_large; }
};

enum class Links { kFollow, kRefuse };

// The whole of `path`, up to `max_bytes`: a larger file is reported, not read on, so an
// unexpected huge file cannot exhaust memory. With Links::kRefuse a symbolic link at `path` is
// not followed and counts as not a regular file.
FileRead read_file(const std::filesystem::path& path, size_t max_bytes = static_cast<size_t>(-1),
                   Links links = Links::kFollow);

// "{path} is not a regular file."
std::string not_regular_file_text(const std::filesystem::path& path);

}  // namespace corvane
