#include "commands/gather_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string_view>

#include "support/bounded_json.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

fs::path gather_dir(const std::string& project) {
  return fs::path(project) / ".cvn" / "gather";
}

fs::path requirements_file(const std::string& project) {
  return gather_dir(project) / "source-requirements.txt";
}

fs::path outline_file(const std::string& project) {
  return gather_dir(project) / "outline.json";
}

Expected<Json> read_saved_outline(const std::string& project) {
  const fs::path path = outline_file(project);
  const JsonLimits limits;
  // A file too large to be an outline is not read whole.
  FileRead read = read_file(path, limits.max_bytes, Links::kRefuse);
  if (read.not_regular)
    return Failure::of(FailureKind::kFile, path_text(path)).because(kOutlineNotRegular);
  if (read.too_large)
    return Failure::of(FailureKind::kFile, path_text(path)).because(kOutlineTooLarge);
  if (read.error != 0)
    return Failure::of(FailureKind::kFile, path_text(path), read.error);
  if (!is_valid_utf8(read.content))
    return Failure::of(FailureKind::kInvalid, "not UTF-8");
  auto parsed = parse_bounded_json(read.content, limits);
  if (auto* refused = std::get_if<JsonRefusal>(&parsed)) {
    if (refused->kind == JsonRefusal::Kind::TooLarge)
      return Failure::of(FailureKind::kFile, path_text(path)).because(kOutlineTooLarge);
    return Failure::of(FailureKind::kInvalid, refused->reason);
  }
  return std::move(std::get<Json>(parsed));
}

namespace {

// A new file in `folder` under a name no one else holds, created with `mode` less the umask.
// The name is random, so a leftover of an earlier call is never in the way.
std::optional<int> create_unique(const fs::path& folder, const std::string& stem, mode_t mode,
                                 std::string& name, UniqueFd& fd) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 10; ++i)
      suffix += kLetters[random() % (sizeof kLetters - 1)];
    name = (folder / ("." + stem + "." + suffix)).string();
    fd = UniqueFd(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.valid())
      return std::nullopt;
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

}  // namespace

std::optional<int> replace_file_atomically(const fs::path& path, const std::string& content) {
  // A regular file keeps its permissions; whatever else stands there (a link, say) is replaced
  // by a new file, which the kernel gives 0644 less the umask.
  struct stat old {};
  const bool replaces_file = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string temp;
  UniqueFd fd;
  if (auto error = create_unique(path.parent_path(), path.filename().string(), 0644, temp, fd))
    return error;
  // Whatever goes wrong from here, the half-written temporary file must not stay behind.
  auto fail = [&](int error) {
    fd.reset();
    unlink(temp.c_str());
    return error;
  };
  if (replaces_file && fchmod(fd.get(), old.st_mode & 0777) != 0)
    return fail(errno);
  std::string_view rest(content);
  while (!rest.empty()) {
    ssize_t n = write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(errno);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // A full disk may first show when the data is flushed, or even when the file is closed.
  if (fsync(fd.get()) != 0)
    return fail(errno);
  if (close(fd.release()) != 0)
    return fail(errno);
  if (rename(temp.c_str(), path.c_str()) != 0)
    return fail(errno);
  return std::nullopt;
}

bool FileSnapshot::regular() const {
  return S_ISREG(type);
}

bool FileSnapshot::operator==(const FileSnapshot& other) const {
  auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return device == other.device && inode == other.inode && type == other.type &&
         size == other.size && same_time(modified, other.modified) &&
         same_time(changed, other.changed) && content_hash == other.content_hash;
}

std::optional<FileSnapshot> snapshot_file(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  FileSnapshot snapshot;
  snapshot.device = info.st_dev;
  snapshot.inode = info.st_ino;
  snapshot.type = info.st_mode & S_IFMT;
  snapshot.size = static_cast<std::uintmax_t>(info.st_size);
#ifdef __APPLE__
  snapshot.modified = info.st_mtimespec;
  snapshot.changed = info.st_ctimespec;
#else
  snapshot.modified = info.st_mtim;
  snapshot.changed = info.st_ctim;
#endif
  // Two writes within one tick of the file system's clock leave the same times: the content
  // tells them apart.
  if (snapshot.regular()) {
    FileRead read = read_file(path, JsonLimits{}.max_bytes, Links::kRefuse);
    if (read.ok())
      snapshot.content_hash = std::hash<std::string>{}(read.content);
  }
  return snapshot;
}

}  // namespace corvane
