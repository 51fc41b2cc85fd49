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
  kTooManyFiles,  // more members than the limit
  kOnlyLinks,     // links and folders, but not one file
  kWriteFailed,   // the folder could not take a member
  kStopped,       // the caller asked it to stop
};

// How far an unpack has come, against what the archive holds.
struct UnpackProgress {
  std::uint64_t bytes = 0;
  std::uint64_t total_bytes = 0;
  std::size_t members = 0;
  std::size_t total_members = 0;
  std::string_view member;  // the last one written

  // Bytes and members together, a member counted as one tar block.
  int percent() const;
};

struct UnpackOptions {
  // GitHub's archives hold one top folder (`repo-branch/`), whose contents are wanted. The top
  // folder is stripped only when nothing else sits beside it; any other archive is unpacked as
  // it is.
  bool strip_lone_top_folder = false;
  std::uint64_t max_bytes = 1'000'000'000;
  std::size_t max_members = 100'000;
  // Asked between members and blocks; true stops the unpack.
  std::function<bool()> stop;
  // After each member written.
  std::function<void(const UnpackProgress&)> progress;
};

struct UnpackOutcome {
  UnpackError error = UnpackError::kNone;
  std::string member;  // the member at fault, as the archive names it
  std::string detail;  // the library's own words, where it had any
  std::uint64_t bytes = 0;
  std::size_t members = 0;
  bool stripped_top_folder = false;

  bool ok() const { return error == UnpackError::kNone; }
};

// Unpacks `archive` into `dest`, an existing empty folder. The archive is read through once
// before anything is written, so that one too large, with too many members or with nothing but
// links is refused with `dest` untouched; on any later failure `dest` is emptied again, so
// nothing of a refused archive stays behind.
UnpackOutcome unpack_archive_file(const std::filesystem::path& archive,
                                  const std::filesystem::path& dest, const UnpackOptions& options);

// Where a member goes, relative to the folder: nullopt when it would land outside it (absolute,
// absolute once the top folder is stripped, or holding `..`); "" for the top folder itself.
std::optional<std::string> member_destination(std::string_view name, bool strip_top_folder);

// Whether a symbolic link at `link` (a destination as above) pointing at `target` stays inside
// the folder when read by its words alone.
bool link_target_inside(std::string_view link, std::string_view target);

// Watches the members' names, as the archive gives them, for one folder alone at the top: every
// member is that folder or lies below it.
class TopFolder {
 public:
  void add(std::string_view name, bool is_folder);
  bool lone() const { return !mixed_ && !top_.empty() && folder_; }

 private:
  std::string top_;
  bool folder_ = false;  // the top is known to be a folder
  bool mixed_ = false;   // more than one name at the top, or a file there
};

// What the user is told of a failed unpack of `shown` (the archive as the user knows it).
CommandResult unpack_failure(const UnpackOutcome& outcome, std::string_view shown,
                             const UnpackOptions& limits);

}  // namespace corvane
