/*
 * Unpacks a gzip'd tar into a folder by reading it twice through one open descriptor. The first
 * reading writes nothing: it applies the size and count limits, adds up the totals the progress
 * needs and learns whether a lone top folder can be stripped. The second checks where each member
 * would land, writes it through libarchive and counts the bytes again as they come. A failure in
 * the second reading empties the destination folder before it is returned. The path rules are
 * functions on text alone; links are also checked on disk, where earlier links can change what a
 * path means.
 */
#include "installer/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <system_error>
#include <vector>

#include "core/expected.h"
#include "support/paths.h"
#include "support/process.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing a writer also closes it but drops what went wrong in closing, so run() closes it by hand
// on the successful path.
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

// No parts give "", which unpack_member takes as "nothing to write".
std::string join_path(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty())
      joined += '/';
    joined += part;
  }
  return joined;
}

// Physically, with the links written so far: where `path` ends up must be `root` or below it.
bool resolves_inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  // Resolves the part of the path that exists and only tidies the rest as text, so a link whose
  // target is not there yet passes for now.
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec)
    return false;  // a loop of links, or a part that cannot be examined
  // With the root /t/d, /t/d/a gives "a" and /t/d2 gives "../d2", so a folder that merely shares
  // the start of the name counts as outside. The root itself gives "." and is accepted.
  fs::path relative = real.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// A hard link must not be made to a file reached through a link: that could be any file.
bool reached_without_links(const fs::path& root, std::string_view relative) {
  fs::path walked = root;
  for (std::string_view part : path_parts(relative)) {
    walked /= part;
    struct stat st {};
    // The last part is examined too, so a hard link to a symbolic link is refused. A part that
    // does not exist is passed over.
    if (lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return false;
  }
  return true;
}

// Removes everything in the folder, also what was there before the unpacking, but keeps the folder
// itself. Errors are not reported: the caller is already returning the failure that matters.
void empty_folder(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);  // does not follow links
}

class Unpacker {
 public:
  Unpacker(const fs::path& dest, const UnpackOptions& options) : options_(options) {
    std::error_code ec;
    // resolves_inside compares against paths with their links resolved. A root that is itself
    // reached through a link would make every member look outside, so it is resolved the same way
    // first.
    root_ = fs::canonical(dest, ec);
    if (ec)
      root_ = dest;
  }

  // Good for one call per object: the counters, the link list and the outcome add up and are not
  // reset.
  UnpackOutcome run(const fs::path& archive_path) {
    // Opened here, so that whatever the library cannot open after this is not an archive.
    UniqueFd file(open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
      return refuse(UnpackError::kUnreadable, "", os_error_text(errno));
    if (auto refused = survey(file.get()))
      return *refused;
    // The first reading moved the descriptor on. Rewinding it, instead of opening the path again,
    // makes both readings see the same file even if the path is replaced meanwhile; a pipe cannot
    // rewind and fails here.
    if (lseek(file.get(), 0, SEEK_SET) != 0)
      return refuse(UnpackError::kUnreadable, "", os_error_text(errno));
    // Known only after the whole survey, since the last member may still bring a second top entry.
    strip_ = options_.strip_lone_top_folder && top_.lone();
    outcome_.stripped_top_folder = strip_;

    Expected<Reader> opened = open_reader(file.get());
    if (!opened)
      return refuse(UnpackError::kUnreadable, "", opened.error().detail);
    Reader in = std::move(opened).value();
    Writer out(archive_write_disk_new());
    if (!out)
      return refuse(UnpackError::kWriteFailed, "", "out of memory");
    // Our own checks come first; these are the library's second line for what reaches it.
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    for (;;) {
      archive_entry* entry = nullptr;
      int status = archive_read_next_header(in.get(), &entry);
      if (status == ARCHIVE_EOF)
        break;
      // libarchive's codes fall as things get worse (OK 0, WARN -20, FAILED -25, FATAL -30), so a
      // warning passes and anything below it ends the unpacking.
      if (status < ARCHIVE_WARN)
        return fail(UnpackError::kDamaged, "", error_text(in.get()));
      if (options_.stop && options_.stop())
        return fail(UnpackError::kStopped, "", "");
      if (auto failed = unpack_member(in.get(), out.get(), entry))
        return *failed;
    }
    // Closing does work the library put off, such as the final modes of folders, so an error in
    // that shows only here.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
      return fail(UnpackError::kWriteFailed, "", error_text(out.get()));
    // A later member may have replaced a link that an earlier one leads through, so the links
    // are judged once more as they finally stand.
    for (const auto& [name, written] : links_) {
      // Example: d/l -> s/../.. comes first, then a folder c and d/s -> ../c. As text, d/l ends at
      // the root; on disk s/.. is the root and the next ".." its parent, which shows only once d/s
      // exists.
      if (!resolves_inside(root_, written))
        return fail(UnpackError::kUnsafeMember, name, "");
    }
    return outcome_;
  }

 private:
  // A gzip'd tar reader from the start of `fd`, or the library's words why it is none.
  static Expected<Reader> open_reader(int fd) {
    Reader in(archive_read_new());
    if (!in)
      return Failure::of(FailureKind::kInvalid, "out of memory");
    // No other compression or format is enabled, so a zip is reported as no archive. A plain tar
    // without gzip still opens.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK)
      return Failure::of(FailureKind::kInvalid, error_text(in.get()));
    return in;
  }

  // The first reading, which writes nothing: whether the archive is one, how much it holds and
  // whether one folder sits alone at its top.
  std::optional<UnpackOutcome> survey(int fd) {
    Expected<Reader> opened = open_reader(fd);
    if (!opened)
      return refuse(UnpackError::kNotAnArchive, "", opened.error().detail);
    Reader in = std::move(opened).value();
    std::size_t headers = 0, files = 0, links = 0;
    for (;;) {
      archive_entry* entry = nullptr;
      int status = archive_read_next_header(in.get(), &entry);
      if (status == ARCHIVE_EOF)
        break;
      if (status < ARCHIVE_WARN) {
        // Opening does not yet prove the data is a tar; that shows at the first header. A failure
        // before any header means no archive, one after it means an archive that breaks off.
        UnpackError error = headers == 0 ? UnpackError::kNotAnArchive : UnpackError::kDamaged;
        return refuse(error, "", error_text(in.get()));
      }
      if (options_.stop && options_.stop())
        return refuse(UnpackError::kStopped, "", "");
      const char* raw_name = archive_entry_pathname(entry);
      const std::string name = raw_name ? raw_name : "";
      // Counts every header, also of kinds that are passed over later, so those cannot get round
      // the limit.
      if (++headers > options_.max_members)
        return refuse(UnpackError::kTooManyFiles, name, "");
      const mode_t type = archive_entry_filetype(entry);
      const bool hardlink = archive_entry_hardlink(entry) != nullptr;
      // Asked before the type, because a hard link entry can carry a regular file's type. Counted
      // as a file, it would let an archive of links alone through.
      if (hardlink || type == AE_IFLNK) {
        ++links;
      } else if (type == AE_IFREG) {
        ++files;
        const la_int64_t size = archive_entry_size(entry);
        // The size the header declares; a negative one counts as 0. copy_data holds the real bytes
        // to the same limit.
        total_bytes_ += size > 0 ? static_cast<std::uint64_t>(size) : 0;
        if (total_bytes_ > options_.max_bytes)
          return refuse(UnpackError::kTooLarge, name, "");
      }
      // Must name the same kinds as `wanted` in unpack_member, or the members seen and their total
      // would drift apart in the progress.
      if (hardlink || type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK) {
        ++total_members_;
        top_.add(name, type == AE_IFDIR && !hardlink);
      }
      // Reading on finds a body cut short here as a broken next header.
      archive_read_data_skip(in.get());
    }
    if (headers == 0)
      return refuse(UnpackError::kNotAnArchive, "", "it holds no files");
    // An archive of folders alone has no links either and passes.
    if (files == 0 && links > 0)
      return refuse(UnpackError::kOnlyLinks, "", "");
    return std::nullopt;
  }

  // Returns nothing when the member was written or passed over, and the failed outcome when the
  // unpacking must end. Both names are checked before the library sees the entry.
  std::optional<UnpackOutcome> unpack_member(archive* in, archive* out, archive_entry* entry) {
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const std::optional<std::string> destination = member_destination(name, strip_);
    if (!destination)
      return fail(UnpackError::kUnsafeMember, name, "");
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    const bool wanted = hardlink || type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
    // Counted before the skip below, so a stripped top folder, which is not written, still moves
    // the progress as the survey counted it.
    if (wanted)
      ++seen_members_;
    if (destination->empty() || !wanted) {
      archive_read_data_skip(in);
      return std::nullopt;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_target_inside(*destination, target))
        return fail(UnpackError::kUnsafeMember, name, "");
    }
    if (hardlink) {
      // A hard link names another member from the archive's top, not from the link's own folder,
      // so it goes through the same mapping and loses the same top folder.
      std::optional<std::string> linked = member_destination(hardlink, strip_);
      if (!linked || linked->empty() || !reached_without_links(root_, *linked))
        return fail(UnpackError::kUnsafeMember, name, "");
      archive_entry_set_hardlink(entry, (root_ / *linked).c_str());
    }

    const fs::path written = root_ / *destination;
    // An absolute path, since the library would take a relative one from the process's current
    // folder.
    archive_entry_set_pathname(entry, written.c_str());
    // The sticky bit goes as well: 04755 and 01755 both become 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);  // no set-id bits
    if (archive_write_header(out, entry) < ARCHIVE_WARN)
      return fail(UnpackError::kWriteFailed, name, error_text(out));
    ++outcome_.members;

    if (type == AE_IFLNK) {
      links_.emplace_back(name, written);
      // Can only be asked once the link is on disk, because it is resolved there.
      if (!resolves_inside(root_, written))
        return fail(UnpackError::kUnsafeMember, name, "");
    } else if (!hardlink && type == AE_IFREG) {
      if (auto failed = copy_data(in, out, name))
        return failed;
    }
    if (archive_write_finish_entry(out) < ARCHIVE_WARN)
      return fail(UnpackError::kWriteFailed, name, error_text(out));
    if (options_.progress) {
      options_.progress(
          UnpackProgress{outcome_.bytes, total_bytes_, seen_members_, total_members_, name});
    }
    return std::nullopt;
  }

  std::optional<UnpackOutcome> copy_data(archive* in, archive* out, const std::string& name) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      // Asked for each block, so one large file can be stopped midway.
      if (options_.stop && options_.stop())
        return fail(UnpackError::kStopped, name, "");
      int status = archive_read_data_block(in, &block, &size, &offset);
      // The end of this member's data, not of the archive.
      if (status == ARCHIVE_EOF)
        return std::nullopt;
      if (status < ARCHIVE_WARN)
        return fail(UnpackError::kDamaged, name, error_text(in));
      outcome_.bytes += size;
      // The sum over all members so far, checked before the block is written.
      if (outcome_.bytes > options_.max_bytes)
        return fail(UnpackError::kTooLarge, name, "");
      // The offset is passed on so that gaps in a sparse file stay where they belong.
      if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
        return fail(UnpackError::kWriteFailed, name, error_text(out));
    }
  }

  // For failures once writing may have begun. The outcome keeps its member and byte counts, which
  // tell what had been written, not what is left.
  UnpackOutcome fail(UnpackError error, std::string member, std::string detail) {
    empty_folder(root_);
    return refuse(error, std::move(member), std::move(detail));
  }

  // A failure before anything was written.
  UnpackOutcome refuse(UnpackError error, std::string member, std::string detail) {
    outcome_.error = error;
    outcome_.member = std::move(member);
    outcome_.detail = std::move(detail);
    return outcome_;
  }

  static std::string error_text(archive* a) {
    const char* text = archive_error_string(a);
    // Copied, because the text belongs to a handle the caller may free on return; it is null when
    // no error was set.
    return text ? text : "";
  }

  // A reference: the caller's options must outlive the Unpacker.
  const UnpackOptions& options_;
  fs::path root_;
  TopFolder top_;
  bool strip_ = false;
  std::uint64_t total_bytes_ = 0;
  std::size_t total_members_ = 0;
  std::size_t seen_members_ = 0;  // written or passed over, for the progress
  UnpackOutcome outcome_;
  // The name as the archive has it, for messages, and the path it was written to.
  std::vector<std::pair<std::string, fs::path>> links_;
};

// 100000 as "100,000".
std::string grouped(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 100000 that is at i = 3.
    // The test for i > 0 keeps 100 from becoming ",100".
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Rounds up to decimal megabytes: 1,000,001 bytes read "2 MB".
std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

}  // namespace

// Nothing means the name must be refused; an empty string means the archive's own folder or the
// stripped top one, with nothing to write. Stripped, "./top/a/b" becomes "a/b" and "top" becomes
// "".
std::optional<std::string> member_destination(std::string_view name, bool strip_top_folder) {
  if (name.starts_with('/'))
    return std::nullopt;
  for (std::string_view part : path_parts(name)) {
    // Refused wherever it stands, even in "a/../b", so no later step has to work out where it
    // leads.
    if (part == "..")
      return std::nullopt;
  }
  if (strip_top_folder) {
    while (name.starts_with("./"))
      name.remove_prefix(2);
    size_t slash = name.find('/');
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    // GNU tar writes `top//etc/x` at /etc/x when it strips the top folder.
    if (name.starts_with('/'))
      return std::nullopt;
  }
  return join_path(path_parts(name));
}

// The order of the members does not matter, as a flag once set stays set. "top/a" alone proves a
// folder even without an entry for "top"; a later "README" sets mixed_. A link at the top counts
// as a file.
void TopFolder::add(std::string_view name, bool is_folder) {
  const std::vector<std::string_view> parts = path_parts(name);
  if (parts.empty())
    return;  // "./", the archive's own folder
  if (top_.empty())
    top_ = std::string(parts.front());
  else if (parts.front() != top_)
    mixed_ = true;
  if (parts.size() > 1 || is_folder)
    folder_ = true;
  else
    mixed_ = true;  // a file at the top
}

int UnpackProgress::percent() const {
  constexpr std::uint64_t kBlock = 512;
  // Each member weighs one block on top of its bytes, so that empty files and folders move the
  // figure too: one of four empty members gives 512 * 100 / 2048 = 25.
  const std::uint64_t total = total_bytes + total_members * kBlock;
  if (total == 0)
    return 100;
  // Capped, as the bytes written can exceed the declared total.
  const std::uint64_t done = std::min(bytes + members * kBlock, total);
  return static_cast<int>(done * 100 / total);
}

// Judges the text only, without looking at the disk. From a/b/l, "../../c" climbs to the root and
// ends at c, while "../../../c" climbs past it and is refused, even if later parts would lead back
// in. An absolute target is refused wherever it points.
bool link_target_inside(std::string_view link, std::string_view target) {
  if (target.empty() || target.starts_with('/'))
    return false;
  std::vector<std::string_view> at = path_parts(link);
  if (at.empty())
    return false;
  at.pop_back();  // the link's own folder
  for (std::string_view part : path_parts(target)) {
    if (part != "..") {
      at.push_back(part);
    } else if (at.empty()) {
      return false;
    } else {
      at.pop_back();
    }
  }
  return true;
}

UnpackOutcome unpack_archive_file(const fs::path& archive, const fs::path& dest,
                                  const UnpackOptions& options) {
  // A fresh Unpacker for each call, so every count starts at zero.
  return Unpacker(dest, options).run(archive);
}

// `limits` must be the options the unpacking ran with, as the messages quote them. `shown` is the
// archive's name as the user should read it.
CommandResult unpack_failure(const UnpackOutcome& outcome, std::string_view shown,
                             const UnpackOptions& limits) {
  const std::string archive(shown);
  const std::string again =
      "Download it again, or install from a source archive, wheel or folder you trust.";
  // There is no default case, so a compiler that checks switches over enums can point out an error
  // added without a message.
  switch (outcome.error) {
    case UnpackError::kNone:
      break;
    case UnpackError::kUnreadable:
      return CommandResult::failure("Could not open " + archive + ": " + outcome.detail + ".",
                                    "Check that the file is there and that you may read it.");
    case UnpackError::kNotAnArchive:
      return CommandResult::failure(
          archive + " is not a .tar.gz source archive (" + outcome.detail + ").", again);
    case UnpackError::kDamaged:
      return CommandResult::failure(archive + " is damaged or incomplete: " + outcome.detail + ".",
                                    again);
    case UnpackError::kUnsafeMember:
      return CommandResult::failure(
          archive + " holds \"" + outcome.member +
              "\", which would be written outside its folder. Nothing from it was kept.",
          "The archive is not a genuine source of the CLI. " + again);
    case UnpackError::kTooLarge:
      return CommandResult::failure(archive + " unpacks to more than " +
                                        megabytes(limits.max_bytes) +
                                        ", far more than the CLI's source. Nothing from it "
                                        "was kept.",
                                    again);
    case UnpackError::kTooManyFiles:
      return CommandResult::failure(archive + " holds more than " + grouped(limits.max_members) +
                                        " files, far more than the CLI's source. Nothing from "
                                        "it was kept.",
                                    again);
    case UnpackError::kOnlyLinks:
      return CommandResult::failure(archive +
                                        " holds only links, not one file: it is no source of "
                                        "the CLI. Nothing from it was kept.",
                                    "The archive is not a genuine source of the CLI. " + again);
    case UnpackError::kWriteFailed:
      return CommandResult::failure(
          "Could not unpack " + archive + ": " + outcome.detail + ".",
          "Check the free space in the temporary folder (or set TMPDIR to another), then try "
          "again.");
    case UnpackError::kStopped:
      return CommandResult::failure("Unpacking " + archive + " was stopped.", std::nullopt);
  }
  return CommandResult{true, "", "", std::nullopt};
}

}  // namespace corvane
