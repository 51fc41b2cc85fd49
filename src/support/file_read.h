// Reading a whole file, with the reason when it cannot be.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane {

struct FileRead {
  std::string content;
  int error = 0;           // errno of the failed open or read; 0 when read
  bool too_large = false;  // stopped at the caller's limit; content then holds less
  bool ok() const { return error == 0 && !too_large; }
};

enum class Links { kFollow, kRefuse };

// The whole of `path`, up to `max_bytes`: a larger file is reported, not read on, so an
// unexpected huge file cannot exhaust memory. With Links::kRefuse a symbolic link fails (ELOOP).
FileRead read_file(const std::filesystem::path& path, size_t max_bytes = static_cast<size_t>(-1),
                   Links links = Links::kFollow);

}  // namespace corvane
