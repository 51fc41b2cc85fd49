// Paths as the host tests and shows them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A path as text for display and for tools that take text: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A regular file, following links; false when it cannot be examined.
bool is_regular_file_at(const std::filesystem::path& path);

// The parts of a slash-separated path as an archive names its members: empty parts and "." are
// left out, ".." is kept for the caller to judge.
std::vector<std::string_view> path_parts(std::string_view path);

}  // namespace corvane
