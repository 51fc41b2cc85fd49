#include "installer/start_up_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

Failure refusal(std::string clause, int error = 0) {
  return Failure::of(FailureKind::kFile, std::move(clause), error);
}

// What the operating system said, in its words, with its errno.
Failure os_failure(int error) {
  return refusal(os_error_text(error), error);
}

constexpr int kMaxLinkHops = 40;

// Follows `file` through its links (relative ones from their own folder) to the path a write
// lands on, which need not exist yet: a dotfiles repository's link before its file is made.
Status follow_links(const fs::path& file, StartUpEdit& edit) {
  fs::path at = file;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (!fs::is_symlink(status)) {
      edit.target = at;
      return {};
    }
    fs::path next = fs::read_symlink(at, ec);
    if (ec)
      return refusal("it could not be examined (" + os_error_text(ec.value()) + ")", ec.value());
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
    edit.via_link = true;
  }
  return refusal("it could not be examined (" + os_error_text(ELOOP) + ")", ELOOP);
}

Status write_all(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return os_failure(errno);
    written += static_cast<size_t>(n);
  }
  return {};
}

// A new file beside the one it will replace, removed again unless it was renamed into place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_.valid())
      unlink(path_.c_str());
  }

  // Created with a name no other call picks (O_EXCL, a random suffix) and the mode the umask
  // leaves of 0644.
  Status create(const fs::path& beside) {
    std::random_device entropy;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 32 && error == EEXIST; ++attempt) {
      std::string suffix = ".corvane-";
      for (int i = 0; i < 8; ++i)
        suffix += kLetters[entropy() % kLetters.size()];
      fs::path candidate = beside;
      candidate += suffix;
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) {
        fd_.reset(fd);
        path_ = candidate;
        return {};
      }
      error = errno;
    }
    return os_failure(error);
  }

  int fd() const { return fd_.get(); }

  // Renames it over `target`; from then on it is no longer removed.
  Status rename_to(const fs::path& target) {
    if (fsync(fd_.get()) != 0 || rename(path_.c_str(), target.c_str()) != 0)
      return os_failure(errno);
    fd_.reset();
    return {};
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

// Writes over the file itself: the same inode keeps its other names, owner and mode.
Status edit_in_place(const StartUpEdit& edit) {
  // O_NONBLOCK: should it have become a FIFO since it was examined, the open does not wait.
  UniqueFd fd(open(edit.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid())
    return os_failure(errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0)
    return os_failure(errno);
  if (st.st_dev != edit.device || st.st_ino != edit.inode || !S_ISREG(st.st_mode))
    return refusal("it was replaced while it was being changed");
  if (Status written = write_all(fd.get(), edit.after); !written)
    return written;
  if (ftruncate(fd.get(), static_cast<off_t>(edit.after.size())) != 0 || fsync(fd.get()) != 0)
    return os_failure(errno);
  return {};
}

// Writes the new text beside the file and renames it into place, so the file is never left
// half written.
Status replace_file(const StartUpEdit& edit) {
  if (!edit.via_link) {
    // fish's conf.d may not exist yet; a link's folder was checked instead.
    std::error_code ec;
    fs::create_directories(edit.target.parent_path(), ec);
  }
  TempFile temp;
  if (Status made = temp.create(edit.target); !made)
    return made;
  if (Status written = write_all(temp.fd(), edit.after); !written)
    return written;
  if (edit.exists && fchmod(temp.fd(), edit.mode) != 0)
    return os_failure(errno);
  if (!edit.exists && geteuid() == 0) {
    // Made by root in a user's folder: the file is the folder owner's, as if they had made it.
    struct stat dir {};
    if (stat(edit.target.parent_path().c_str(), &dir) == 0 && dir.st_uid != 0 &&
        fchown(temp.fd(), dir.st_uid, dir.st_gid) != 0)
      return os_failure(errno);
  }
  return temp.rename_to(edit.target);
}

}  // namespace

Expected<StartUpEdit> plan_start_up_edit(const fs::path& file) {
  StartUpEdit edit;
  edit.shown = file;
  if (Status followed = follow_links(file, edit); !followed)
    return std::move(followed).error();
  struct stat st {};
  if (stat(edit.target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return refusal("it is not a regular file");
    // Judged by the mode bits, not by access(): an administrator may write anything, but a file
    // the user made read-only is not to be changed either way.
    if ((st.st_mode & S_IWUSR) == 0 || access(edit.target.c_str(), W_OK) != 0)
      return refusal("it is read-only");
    edit.mode = st.st_mode & 07777;
    edit.exists = true;
    edit.in_place = st.st_nlink > 1 || st.st_uid != geteuid();
    edit.device = st.st_dev;
    edit.inode = st.st_ino;
    FileRead read = read_file(edit.target);
    // Gone since it was examined: then there is nothing to keep.
    if (read.error != 0 && read.error != ENOENT)
      return refusal("it could not be read (" + os_error_text(read.error) + ")", read.error);
    edit.before = std::move(read.content);
  } else if (errno != ENOENT) {
    const int error = errno;
    return refusal("it could not be examined (" + os_error_text(error) + ")", error);
  } else if (edit.via_link) {
    // The link's own folder layout is the user's: its target is made only where it can be.
    const fs::path folder = edit.target.parent_path();
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
      return refusal("it links to " + path_text(edit.target) + ", whose folder does not exist");
    if (access(folder.c_str(), W_OK) != 0)
      return refusal("it links to " + path_text(edit.target) + ", whose folder is read-only");
  }
  edit.after = edit.before;
  return edit;
}

Status apply_start_up_edit(const StartUpEdit& edit) {
  return edit.in_place ? edit_in_place(edit) : replace_file(edit);
}

HomeLock::HomeLock(const fs::path& home)
    : fd_(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // Without the lock (no such folder yet) the call goes on alone, as before there was one.
  while (fd_.valid() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR)
    continue;
}

}  // namespace corvane
