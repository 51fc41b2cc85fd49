/*
 * Finds out whether the login shell sees `cvn` and, on request, puts its folder on PATH through a
 * marked block in the shell's start-up files. Both entry points gather a PathSituation and then
 * ask the login shell itself. The check after an install only sets a hint and emits an event; the
 * fix plans all edits, writes them, and asks the shell again to learn whether they worked. An
 * existing block is replaced in place, so repeated fixes do not pile up.
 */
#include "installer/cli_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Nothing can be escaped inside POSIX single quotes, so a quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Characters such as $ stay literal.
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

// Unlike POSIX shells, fish reads a backslash inside single quotes as an escape before a quote or
// another backslash, so both are escaped: a\b becomes 'a\\b'.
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

// When nothing is returned, problem and hint are both filled in; on success neither is touched.
std::optional<PathSituation> situation(const ToolEnv& tools, std::string& problem,
                                       std::optional<std::string>& hint) {
  EnvBlock env = EnvBlock::current();
  // This looks on the augmented search path, which can hold folders the login shell's PATH lacks;
  // that difference is what the callers go on to test.
  std::optional<std::string> cvn = find_on_path("cvn", tools);
  if (!cvn) {
    problem = "`cvn` is not installed yet.";
    hint = "Install the CLI first, then add it to PATH.";
    return std::nullopt;
  }
  PathSituation s;
  s.folder = fs::path(*cvn).parent_path().string();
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
    // Three files read "a, b and c": the second gets a comma, and the last gets "and" because i +
    // 1 equals the size.
    if (i > 0)
      text += i + 1 == files.size() ? " and " : ", ";
    text += path_text(files[i]);
  }
  return text;
}

// One start-up file to change: where it really is (a link is followed), what it holds now and
// what it will hold.
struct PlannedEdit {
  fs::path shown;
  fs::path target;
  std::string before;
  std::string after;
  // Used for a file that does not exist yet; an existing file's own mode replaces it.
  mode_t mode = 0644;
  bool exists = false;
};

// Returns the reason for a refusal, or nothing once the edit is filled in. It writes nothing, so
// the caller can still give up on all files.
std::optional<std::string> plan_edit(const fs::path& file, const std::string& block,
                                     PlannedEdit& edit) {
  edit.shown = file;
  edit.target = file;
  std::error_code ec;
  // apply_edit renames over the target, which would replace a link by a regular file, so the edit
  // goes to what the link points to. If that cannot be resolved, the target stays the path as
  // given.
  if (fs::is_symlink(file, ec)) {
    fs::path resolved = fs::weakly_canonical(file, ec);
    if (!ec)
      edit.target = resolved;
  }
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
    FileRead read = read_file(edit.target);
    // Gone since it was examined: then there is nothing to keep.
    if (read.error != 0 && read.error != ENOENT)
      return "it could not be read (" + os_error_text(read.error) + ")";
    edit.before = std::move(read.content);
  } else if (errno != ENOENT) {
    // ENOENT is no refusal: the file is new, before stays empty, and the block becomes its whole
    // content.
    return "it could not be examined (" + os_error_text(errno) + ")";
  }
  std::optional<std::string> after = with_block(edit.before, block);
  if (!after)
    return "it holds a \"" + std::string(kBlockBegin) + "\" line without its \"" +
           std::string(kBlockEnd) + "\" line";
  edit.after = std::move(*after);
  return std::nullopt;
}

// Writes the new text beside the file and renames it into place, so the file is never left
// half written.
std::optional<std::string> apply_edit(const PlannedEdit& edit) {
  std::error_code ec;
  // The error is not looked at here; if the folder is still missing, open fails below and reports
  // it.
  fs::create_directories(edit.target.parent_path(), ec);
  fs::path temp = edit.target;
  temp += ".corvane-new";
  // The temporary file lies in the target's own folder, so the rename stays within one file
  // system. O_EXCL makes open fail if the name is already taken, and 0600 keeps the text private
  // until the final mode is set.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return os_error_text(errno);
  UniqueFd owned(fd);
  size_t written = 0;
  while (written < edit.after.size()) {
    // write may take only part of the text, so each round goes on from the bytes already written.
    ssize_t n = write(owned.get(), edit.after.data() + written, edit.after.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // The text is fetched before unlink, which may change errno.
      std::string error = os_error_text(errno);
      unlink(temp.c_str());
      return error;
    }
    written += static_cast<size_t>(n);
  }
  // The order matters: mode and content are settled and flushed before the name points to the new
  // file, and a failed step keeps rename from running.
  if (fchmod(owned.get(), edit.mode) != 0 || fsync(owned.get()) != 0 ||
      rename(temp.c_str(), edit.target.c_str()) != 0) {
    std::string error = os_error_text(errno);
    unlink(temp.c_str());
    return error;
  }
  return std::nullopt;
}

std::string missing_hint(const PathSituation& s) {
  return "Your login shell (" + s.name + ") does not find `cvn`: " + s.folder +
         " is missing from its PATH. Choose Add to PATH to add it in " + files_text(s.files) +
         ", or add it yourself.";
}

}  // namespace

std::string path_block(const std::string& shell_name, const std::string& folder) {
  std::string body;
  if (shell_name == "fish") {
    const std::string quoted = fish_quoted(folder);
    // The -- ends the options, so a folder starting with a dash is still taken as the value to
    // look for.
    body = "if not contains -- " + quoted + " $PATH\n    set -gx PATH " + quoted + " $PATH\nend\n";
  } else {
    const std::string quoted = posix_quoted(folder);
    // The colons around $PATH let the first and last entries match too. With
    // PATH=/usr/bin:/u/a/bin and folder /u/a/bin, the text ":/usr/bin:/u/a/bin:" matches and
    // nothing is added, so reading the file twice does not add the folder twice.
    body = "case \":$PATH:\" in\n  *:" + quoted + ":*) ;;\n  *) PATH=" + quoted +
           ":\"$PATH\"; export PATH ;;\nesac\n";
  }
  return std::string(kBlockBegin) + "\n" + body + std::string(kBlockEnd) + "\n";
}

std::optional<std::string> with_block(std::string_view content, std::string_view block) {
  // Gives the offset where the first matching line starts, at or after from. The whole trimmed
  // line must equal the marker, so a line that merely mentions it does not count.
  auto line_at = [&](std::string_view marker, size_t from) -> size_t {
    for (size_t at = from; at < content.size();) {
      size_t end = content.find('\n', at);
      std::string_view line =
          content.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      if (trimmed(line) == marker)
        return at;
      if (end == std::string_view::npos)
        break;
      at = end + 1;
    }
    return std::string_view::npos;
  };
  size_t begin = line_at(kBlockBegin, 0);
  if (begin == std::string_view::npos) {
    std::string out(content);
    // Without this newline the begin marker would join the last line and not be found next time.
    if (!out.empty() && out.back() != '\n')
      out += '\n';
    return out + std::string(block);
  }
  // The search starts at the begin marker, so a stray end marker above it is not paired with it.
  size_t end = line_at(kBlockEnd, begin);
  if (end == std::string_view::npos)
    return std::nullopt;
  // The cut runs through the end marker's newline, as the block brings its own; an end marker on
  // an unfinished last line cuts to the end of the content. Text before and after the block is
  // kept.
  size_t after = content.find('\n', end);
  after = after == std::string_view::npos ? content.size() : after + 1;
  return std::string(content.substr(0, begin)) + std::string(block) +
         std::string(content.substr(after));
}

void check_login_shell_path(const InstallContext& context, CommandResult& installed) {
  std::string problem;
  std::optional<std::string> hint;
  std::optional<PathSituation> s = situation(context.env, problem, hint);
  if (!s)
    return;  // nothing the user could do with "Add to PATH"
  LoginLookup lookup =
      ask_login_shell(s->shell, kLoginShellLimit, context.observer, context.env.cancel());
  // A shell that gave no answer is treated like one that found `cvn`: no hint and no event, as
  // nothing is known to be missing.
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
  // Without an answer it is unknown whether a change is needed, so no file is touched.
  if (before.answer == LoginLookup::Answer::kNoAnswer) {
    return CommandResult::failure(
        "Could not ask your login shell (" + s->shell + ") for `cvn`: " + before.problem + ".",
        "Add " + s->folder + " to PATH in your shell's start-up file, then open a new terminal.");
  }

  // Every file is checked before any is changed, so a refusal leaves all of them as they were.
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
    // A file that already holds this very block is not rewritten.
    if (edit.after == edit.before)
      continue;
    // A failed write ends the loop, and files already renamed into place keep their new text.
    if (auto error = apply_edit(edit)) {
      return CommandResult::failure("Cannot write " + path_text(edit.shown) + ": " + *error + ".",
                                    "Add " + s->folder + " to PATH in it yourself.");
    }
  }

  const std::string changed = "Added " + s->folder + " to PATH in " + files_text(s->files) + ".";
  LoginLookup after = ask();
  if (after.answer == LoginLookup::Answer::kFound)
    return CommandResult{true, changed, "", "Open a new terminal to use cvn."};
  // The files stay changed in this case, so the result fails but still reports what was written.
  return CommandResult{false, changed,
                       "Your login shell (" + s->name + ") still does not find `cvn`.",
                       "Your shell may read another start-up file: add " + s->folder +
                           " to PATH there, then open a new terminal."};
}

}  // namespace corvane
