#include "installer/cli_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "environment/tool_env.h"
#include "installer/login_shell.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

std::string posix_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string fish_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "'";
}

// Everything fix_cli_path and the install check need to know, found afresh each time.
struct PathSituation {
  std::string folder;  // where `cvn` is on the wizard's own search path
  std::string shell;   // the login shell's program
  std::string name;    // and its name
  std::vector<fs::path> files;
  fs::path home;
};

std::optional<PathSituation> situation(const ToolEnv& tools, std::string& problem,
                                       std::optional<std::string>& hint) {
  EnvBlock env = EnvBlock::current();
  std::optional<std::string> cvn = tools.find_program("cvn");
  // One that only an empty or relative entry reaches is never run, but the user's shell runs it.
  if (!cvn)
    cvn = program_in_relative_entry("cvn", tools.env().get("PATH").value_or(""));
  if (!cvn) {
    problem = "`cvn` is not installed yet.";
    hint = "Install the CLI first, then add it to PATH.";
    return std::nullopt;
  }
  PathSituation s;
  std::optional<std::string> folder = absolute_cli_folder(*cvn);
  if (!folder) {
    // "." or an empty entry would put the current folder on every later login shell's PATH.
    problem = "`cvn` was found through a relative PATH entry (" + decode_utf8_lossy(*cvn) +
              "); nothing was changed.";
    hint =
        "Add the full path of the folder that holds `cvn` to PATH yourself, or install the "
        "CLI with the Install CLI step.";
    return std::nullopt;
  }
  s.folder = std::move(*folder);
  std::optional<std::string> home = home_directory(env);
  std::optional<std::string> shell = login_shell(env);
  if (!home || !shell) {
    problem = !home ? "No home folder is known (HOME is not set)." : "No login shell is known.";
    hint = "Add " + s.folder + " to PATH in your shell's start-up file, then open a new terminal.";
    return std::nullopt;
  }
  s.home = *home;
  s.shell = *shell;
  s.name = shell_name(*shell);
  s.files = startup_files(s.name, s.home);
  if (s.files.empty()) {
    problem =
        "Corvane Setup does not know the start-up files of your login shell (" + s.name + ").";
    hint = "Add " + s.folder + " to PATH in your shell's start-up file, then open a new terminal.";
    return std::nullopt;
  }
  return s;
}

std::string files_text(const std::vector<fs::path>& files) {
  std::string text;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0)
      text += i + 1 == files.size() ? " and " : ", ";
    text += path_text(files[i]);
  }
  return text;
}

// One start-up file to change: where it really is (links are followed), what it holds now and
// what it will hold, and how to write it.
struct PlannedEdit {
  fs::path shown;
  fs::path target;
  std::string before;
  std::string after;
  mode_t mode = 0644;
  bool exists = false;
  bool via_link = false;  // `target` was reached through a link, which stays
  // Written over in place instead of replaced: another name links the same file, or it belongs
  // to someone else (we run as root), whose ownership a new file would not keep.
  bool in_place = false;
  dev_t device = 0;
  ino_t inode = 0;
};

constexpr int kMaxLinkHops = 40;

// Follows `file` through its links (relative ones from their own folder) to the path a write
// lands on, which need not exist yet: a dotfiles repository's link before its file is made.
std::optional<std::string> follow_links(const fs::path& file, PlannedEdit& edit) {
  fs::path at = file;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (!fs::is_symlink(status)) {
      edit.target = at;
      return std::nullopt;
    }
    fs::path next = fs::read_symlink(at, ec);
    if (ec)
      return "it could not be examined (" + os_error_text(ec.value()) + ")";
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
    edit.via_link = true;
  }
  return "it could not be examined (" + os_error_text(ELOOP) + ")";
}

std::optional<std::string> plan_edit(const fs::path& file, const std::string& block,
                                     PlannedEdit& edit) {
  edit.shown = file;
  if (auto refused = follow_links(file, edit))
    return refused;
  struct stat st {};
  if (stat(edit.target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return "it is not a regular file";
    // Judged by the mode bits, not by access(): an administrator may write anything, but a file
    // the user made read-only is not to be changed either way.
    if ((st.st_mode & S_IWUSR) == 0 || access(edit.target.c_str(), W_OK) != 0)
      return "it is read-only";
    edit.mode = st.st_mode & 07777;
    edit.exists = true;
    edit.in_place = st.st_nlink > 1 || st.st_uid != geteuid();
    edit.device = st.st_dev;
    edit.inode = st.st_ino;
    FileRead read = read_file(edit.target);
    // Gone since it was examined: then there is nothing to keep.
    if (read.error != 0 && read.error != ENOENT)
      return "it could not be read (" + os_error_text(read.error) + ")";
    edit.before = std::move(read.content);
  } else if (errno != ENOENT) {
    return "it could not be examined (" + os_error_text(errno) + ")";
  } else if (edit.via_link) {
    // The link's own folder layout is the user's: its target is made only where it can be.
    const fs::path folder = edit.target.parent_path();
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
      return "it links to " + path_text(edit.target) + ", whose folder does not exist";
    if (access(folder.c_str(), W_OK) != 0)
      return "it links to " + path_text(edit.target) + ", whose folder is read-only";
  }
  std::optional<std::string> after = with_block(edit.before, block);
  if (!after)
    return "it holds a \"" + std::string(kBlockBegin) + "\" line without its \"" +
           std::string(kBlockEnd) + "\" line";
  edit.after = std::move(*after);
  return std::nullopt;
}

std::optional<std::string> write_all(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return os_error_text(errno);
    written += static_cast<size_t>(n);
  }
  return std::nullopt;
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
  std::optional<std::string> create(const fs::path& beside) {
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
        return std::nullopt;
      }
      error = errno;
    }
    return os_error_text(error);
  }

  int fd() const { return fd_.get(); }

  // Renames it over `target`; from then on it is no longer removed.
  std::optional<std::string> rename_to(const fs::path& target) {
    if (fsync(fd_.get()) != 0 || rename(path_.c_str(), target.c_str()) != 0)
      return os_error_text(errno);
    fd_.reset();
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

// Writes over the file itself: the same inode keeps its other names, owner and mode.
std::optional<std::string> edit_in_place(const PlannedEdit& edit) {
  // O_NONBLOCK: should it have become a FIFO since it was examined, the open does not wait.
  UniqueFd fd(open(edit.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid())
    return os_error_text(errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0)
    return os_error_text(errno);
  if (st.st_dev != edit.device || st.st_ino != edit.inode || !S_ISREG(st.st_mode))
    return "it was replaced while it was being changed";
  if (auto error = write_all(fd.get(), edit.after))
    return error;
  if (ftruncate(fd.get(), static_cast<off_t>(edit.after.size())) != 0 || fsync(fd.get()) != 0)
    return os_error_text(errno);
  return std::nullopt;
}

// Writes the new text beside the file and renames it into place, so the file is never left
// half written.
std::optional<std::string> replace_file(const PlannedEdit& edit) {
  if (!edit.via_link) {
    // fish's conf.d may not exist yet; a link's folder was checked instead.
    std::error_code ec;
    fs::create_directories(edit.target.parent_path(), ec);
  }
  TempFile temp;
  if (auto error = temp.create(edit.target))
    return error;
  if (auto error = write_all(temp.fd(), edit.after))
    return error;
  if (edit.exists && fchmod(temp.fd(), edit.mode) != 0)
    return os_error_text(errno);
  if (!edit.exists && geteuid() == 0) {
    // Made by root in a user's folder: the file is the folder owner's, as if they had made it.
    struct stat dir {};
    if (stat(edit.target.parent_path().c_str(), &dir) == 0 && dir.st_uid != 0 &&
        fchown(temp.fd(), dir.st_uid, dir.st_gid) != 0)
      return os_error_text(errno);
  }
  return temp.rename_to(edit.target);
}

std::optional<std::string> apply_edit(const PlannedEdit& edit) {
  return edit.in_place ? edit_in_place(edit) : replace_file(edit);
}

// Held while the start-up files are read and written, so calls at the same time (two windows,
// a double click) each see the other's block instead of adding their own. The lock is on the
// home folder itself, which leaves no lock file behind.
class HomeLock {
 public:
  explicit HomeLock(const fs::path& home)
      : fd_(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Without the lock (no such folder yet) the call goes on alone, as before there was one.
    while (fd_.valid() && flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR)
      continue;
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

std::string missing_hint(const PathSituation& s) {
  return "Your login shell (" + s.name + ") does not find `cvn`: " + s.folder +
         " is missing from its PATH. Choose Add to PATH to add it in " + files_text(s.files) +
         ", or add it yourself.";
}

}  // namespace

std::optional<std::string> absolute_cli_folder(const std::string& found) {
  const fs::path cvn(found);
  if (!cvn.is_absolute())
    return std::nullopt;
  // The folder, not the file: pipx's `cvn` is a link into its venv, which is not the folder to
  // put on PATH.
  const fs::path folder = cvn.parent_path();
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  return path_text(ec ? folder.lexically_normal() : canonical);
}

std::string path_block(const std::string& shell_name, const std::string& folder) {
  std::string body;
  if (shell_name == "fish") {
    const std::string quoted = fish_quoted(folder);
    body = "if not contains -- " + quoted + " $PATH\n    set -gx PATH " + quoted + " $PATH\nend\n";
  } else {
    const std::string quoted = posix_quoted(folder);
    body = "case \":$PATH:\" in\n  *:" + quoted + ":*) ;;\n  *) PATH=" + quoted +
           ":\"$PATH\"; export PATH ;;\nesac\n";
  }
  return std::string(kBlockBegin) + "\n" + body + std::string(kBlockEnd) + "\n";
}

std::optional<std::string> with_block(std::string_view content, std::string_view block) {
  std::string out;
  bool inside = false;
  bool placed = false;
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find('\n', at);
    const size_t stop = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view line = content.substr(at, stop - at);
    const std::string_view marker = trimmed(line);
    if (!inside && marker == kBlockBegin) {
      inside = true;
    } else if (inside && marker == kBlockEnd) {
      inside = false;
      // The first block becomes the new one; later ones go.
      if (!placed)
        out += block;
      placed = true;
    } else if (!inside) {
      out += line;
    }
    at = stop;
  }
  if (inside)
    return std::nullopt;
  if (!placed) {
    if (!out.empty() && out.back() != '\n')
      out += '\n';
    out += block;
  }
  return out;
}

void check_login_shell_path(const InstallContext& context, CommandResult& installed) {
  std::string problem;
  std::optional<std::string> hint;
  std::optional<PathSituation> s = situation(context.env, problem, hint);
  if (!s)
    return;  // nothing the user could do with "Add to PATH"
  LoginLookup lookup =
      ask_login_shell(s->shell, kLoginShellLimit, context.observer, context.env.cancel());
  if (lookup.answer != LoginLookup::Answer::kNotFound)
    return;
  installed.hint = missing_hint(*s);
  OrderedJson payload = OrderedJson::object();
  payload["folder"] = s->folder;
  payload["shell"] = s->name;
  payload["files"] = OrderedJson::array();
  for (const auto& file : s->files)
    payload["files"].push_back(path_text(file));
  context.sink.emit(kCliPathEvent, payload);
}

CommandResult fix_cli_path(const HostConfig& config) {
  std::string problem;
  std::optional<std::string> hint;
  std::optional<PathSituation> s = situation(ToolEnv(config), problem, hint);
  if (!s)
    return CommandResult::failure(problem, hint);

  auto ask = [&s]() { return ask_login_shell(s->shell); };
  LoginLookup before = ask();
  if (before.answer == LoginLookup::Answer::kFound) {
    return CommandResult{true,
                         "Your login shell (" + s->name + ") already finds `cvn` at " +
                             before.found_at + ". Nothing was changed.",
                         "", std::nullopt};
  }
  if (before.answer == LoginLookup::Answer::kNoAnswer) {
    return CommandResult::failure(
        "Could not ask your login shell (" + s->shell + ") for `cvn`: " + before.problem + ".",
        "Add " + s->folder + " to PATH in your shell's start-up file, then open a new terminal.");
  }

  // Every file is checked before any is changed, so a refusal leaves all of them as they were.
  const HomeLock lock(s->home);
  const std::string block = path_block(s->name, s->folder);
  std::vector<PlannedEdit> edits(s->files.size());
  for (size_t i = 0; i < s->files.size(); ++i) {
    if (auto refused = plan_edit(s->files[i], block, edits[i])) {
      return CommandResult::failure(
          "Cannot change " + path_text(s->files[i]) + ": " + *refused + ".",
          "Make the file writable, or add " + s->folder + " to PATH in it yourself.");
    }
  }
  for (const auto& edit : edits) {
    if (edit.after == edit.before)
      continue;
    if (auto error = apply_edit(edit)) {
      return CommandResult::failure("Cannot write " + path_text(edit.shown) + ": " + *error + ".",
                                    "Add " + s->folder + " to PATH in it yourself.");
    }
  }

  const std::string changed = "Added " + s->folder + " to PATH in " + files_text(s->files) + ".";
  LoginLookup after = ask();
  if (after.answer == LoginLookup::Answer::kFound)
    return CommandResult{true, changed, "", "Open a new terminal to use cvn."};
  return CommandResult{false, changed,
                       "Your login shell (" + s->name + ") still does not find `cvn`.",
                       "Your shell may read another start-up file: add " + s->folder +
                           " to PATH there, then open a new terminal."};
}

}  // namespace corvane
