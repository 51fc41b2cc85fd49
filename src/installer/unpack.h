// Unpacking a source archive in this process, so that no member can land outside its folder:
// not an absolute name, not `..`, not through or as a link that leads out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace corvane {

enum class UnpackError {
  kNone,
  kUnreadable,    // the archive could not be opened
  kNotAnArchive,  // not a (gzip-compressed) tar archive at all
  kDamaged,       // recognised, but broken or cut short
  kUnsafeMember,  // a member would land outside the folder
  kTooLarge,      // more bytes than the limit
  kWriteFailed,   // the folder could not take a member
  kStopped,       // the caller asked it to stop
};

struct UnpackOptions {
  // GitHub's archives hold one top folder (`repo-branch/`), whose contents are wanted.
  bool strip_top_folder = false;
  std::uint64_t max_bytes = 1'000'000'000;
  // Asked between blocks; true stops the unpack.
  std::function<bool()> stop;
  // After each member, with the bytes written so far.
  std::function<void(std::uint64_t bytes, std::string_view member)> progress;
};

struct UnpackOutcome {
  UnpackError error = UnpackError::kNone;
  std::string member;  // the member at fault, as the archive names it
  std::string detail;  // the library's own words, where it had any
  std::uint64_t bytes = 0;
  std::size_t members = 0;

  bool ok() const { return error == UnpackError::kNone; }
};

// Unpacks `archive` into `dest`, an existing empty folder. On any failure `dest` is emptied
// again, so nothing of a refused archive stays behind.
UnpackOutcome unpack_archive_file(const std::filesystem::path& archive,
                                  const std::filesystem::path& dest, const UnpackOptions& options);

// Where a member goes, relative to the folder: nullopt when it would land outside it (absolute,
// absolute once the top folder is stripped, or holding `..`); "" for the top folder itself.
std::optional<std::string> member_destination(std::string_view name, bool strip_top_folder);

// Whether a symbolic link at `link` (a destination as above) pointing at `target` stays inside
// the folder when read by its words alone.
bool link_target_inside(std::string_view link, std::string_view target);

// What the user is told of a failed unpack of `shown` (the archive as the user knows it).
CommandResult unpack_failure(const UnpackOutcome& outcome, std::string_view shown,
                             std::uint64_t max_bytes);

}  // namespace corvane
