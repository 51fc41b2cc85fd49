// Paths as the host tests and shows them.
#pragma once

#include <filesystem>
#include <string>

namespace corvane {

// A path as text for display and for tools that take text: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A regular file, following links; false when it cannot be examined.
bool is_regular_file_at(const std::filesystem::path& path);

}  // namespace corvane
