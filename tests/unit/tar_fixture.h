// Gzip'd tar archives written member by member, hostile ones included, for tests of the unpack.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

struct Member {
  enum Kind { kFile, kDir, kSymlink, kHardlink };
  std::string name;
  Kind kind = kFile;
  std::string body;  // a file's bytes, or the link's target
};

// Writes the members exactly as named, the way an attacker could; throws when it cannot.
void write_tar_gz(const std::filesystem::path& path, const std::vector<Member>& members);

// A small source archive as GitHub serves it: one top folder holding a pyproject.toml.
void write_source_archive(const std::filesystem::path& path);

}  // namespace corvane::testing
