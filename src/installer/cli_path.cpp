/*
 * Finds the folder that holds `cvn`, asks the user's login shell whether it finds the program too,
 * and, when it does not, either describes the gap or edits the shell's start-up files. The three
 * entry points at the end all begin with `situation`, which gathers folder, shell, home and
 * start-up files or explains what is lacking. Two of them only report: one returns the gap, the
 * other sets a hint and emits an event. The third plans an edit for every file, applies the edits
 * under a lock on the home folder, and then asks the shell again, because only its answer shows
 * that the change took effect.
 */
#include "installer/cli_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "environment/tool_env.h"
#include "installer/login_shell.h"
#include "installer/start_up_file.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Nothing can be escaped inside POSIX single quotes, so each quote in `text` closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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

// `text` inside double quotes of a POSIX shell.
std::string double_quoted_body(const std::string& text) {
  std::string out;
  for (char c : text) {
    // These four keep a special meaning between double quotes; /opt/a$b becomes /opt/a\$b, which
    // the shell reads back as the literal folder.
    if (c == '"' || c == '$' || c == '`' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

// "~/.profile" as users know it; a path the shell would split or expand is quoted whole.
std::string file_argument(const fs::path& file, const fs::path& home) {
  // With home /home/u, /home/u/.profile gives ".profile" and is shown as ~/.profile, while
  // /etc/profile gives "../../etc/profile" and is quoted whole. The tilde form has to stay
  // unquoted, since a shell does not expand ~ inside quotes, so it is used for plain characters
  // only.
  const std::string inside = file.lexically_relative(home).generic_string();
  const bool plain = !inside.empty() && !inside.starts_with("..") &&
                     inside.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-") ==
                         std::string::npos;
  return plain ? "~/" + inside : posix_quoted(path_text(file));
}

// Everything fix_cli_path and the install check need to know, found afresh each time.
struct PathSituation {
  std::string folder;  // where `cvn` is on the wizard's own search path
  std::string shell;   // the login shell's program
  std::string name;    // and its name
  std::vector<fs::path> files;
  fs::path home;
};

// `problem` and `hint` are filled only when nothing is returned. fix_cli_path turns them into its
// failure; the two checks drop them and stay silent.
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
  // A returned situation therefore has at least one file, which path_fix_command relies on for the
  // shells it appends a line for.
  if (s.files.empty()) {
    problem =
        "Corvane Setup does not know the start-up files of your login shell (" + s.name + ").";
    hint = "Add " + s.folder + " to PATH in your shell's start-up file, then open a new terminal.";
    return std::nullopt;
  }
  return s;
}

// Joins the paths as a sentence would: "a", "a and b", "a, b and c".
std::string files_text(const std::vector<fs::path>& files) {
  std::string text;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0)
      text += i + 1 == files.size() ? " and " : ", ";
    text += path_text(files[i]);
  }
  return text;
}

// The edit of one start-up file that puts `block` in it; the refusal's detail says why not.
Expected<StartUpEdit> plan_edit(const fs::path& file, const std::string& block) {
  Expected<StartUpEdit> edit = plan_start_up_edit(file);
  if (!edit)
    return edit;
  // Only the text is worked out here; nothing is written until apply_start_up_edit gets the edit.
  std::optional<std::string> after = with_block(edit->before, block);
  if (!after) {
    return Failure::of(FailureKind::kInvalid, "it holds a \"" + std::string(kBlockBegin) +
                                                  "\" line without its \"" +
                                                  std::string(kBlockEnd) + "\" line");
  }
  edit->after = std::move(*after);
  return edit;
}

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
  // The error code overload keeps a folder that cannot be resolved from throwing; the path is then
  // only tidied as text.
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  return path_text(ec ? folder.lexically_normal() : canonical);
}

std::string path_block(const std::string& shell_name, const std::string& folder) {
  std::string body;
  if (shell_name == "fish") {
    const std::string quoted = fish_quoted(folder);
    // PATH is a list in fish, so `contains` compares whole entries; the `--` keeps the folder from
    // being read as an option.
    body = "if not contains -- " + quoted + " $PATH\n    set -gx PATH " + quoted + " $PATH\nend\n";
  } else {
    const std::string quoted = posix_quoted(folder);
    // The colons put around $PATH let the first and last entries match like any other:
    // /usr/bin:/opt/x is tested as :/usr/bin:/opt/x: and matches *:'/opt/x':*. A folder already
    // there is not added again when the file is read twice, and the quotes make pattern characters
    // in its name literal.
    body = "case \":$PATH:\" in\n  *:" + quoted + ":*) ;;\n  *) PATH=" + quoted +
           ":\"$PATH\"; export PATH ;;\nesac\n";
  }
  return std::string(kBlockBegin) + "\n" + body + std::string(kBlockEnd) + "\n";
}

// Copies the content line by line, leaving out what lies between the markers and the markers
// themselves. Running it again with the same block on its own result gives the same text, which
// lets fix_cli_path skip the write.
std::optional<std::string> with_block(std::string_view content, std::string_view block) {
  std::string out;
  bool inside = false;
  bool placed = false;
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find('\n', at);
    // The line keeps its newline, so lines outside a block are copied byte for byte; a last line
    // without one ends at the end of the content.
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
  // Everything after the unclosed marker was left out of `out`, so returning it would delete the
  // user's own lines.
  if (inside)
    return std::nullopt;
  if (!placed) {
    // Without this newline the begin marker would join the file's last line and not be recognised
    // on the next run.
    if (!out.empty() && out.back() != '\n')
      out += '\n';
    out += block;
  }
  return out;
}

std::string path_fix_command(const std::string& shell_name, const std::string& folder,
                             const std::vector<fs::path>& files, const fs::path& home) {
  // fish_add_path stores the folder itself, so `files` and `home` play no part for fish.
  if (shell_name == "fish")
    return "fish_add_path " + fish_quoted(folder);
  // The whole line is single-quoted below, so $PATH reaches the file unexpanded and takes its
  // value when a shell reads it.
  const std::string line = "export PATH=\"" + double_quoted_body(folder) + ":$PATH\"";
  // dash's echo reads backslashes as escapes; printf's %s does not.
  const std::string print = line.find('\\') == std::string::npos
                                ? "echo " + posix_quoted(line)
                                : "printf '%s\\n' " + posix_quoted(line);
  if (files.size() == 1)
    return print + " >> " + file_argument(files.front(), home);
  // One `tee -a` appends the line to several files at once; its copy on the terminal is discarded.
  std::string command = print + " | tee -a";
  for (const auto& file : files)
    command += " " + file_argument(file, home);
  return command + " > /dev/null";
}

std::optional<LoginPathGap> login_path_gap(const ToolEnv& tools, std::chrono::milliseconds limit) {
  std::string problem;
  std::optional<std::string> hint;
  std::optional<PathSituation> s = situation(tools, problem, hint);
  if (!s)
    return std::nullopt;
  // Only a clear "not found" counts as a gap; a shell that gave no answer proves nothing about its
  // PATH.
  if (ask_login_shell(s->shell, limit, nullptr, tools.cancel()).answer !=
      LoginLookup::Answer::kNotFound)
    return std::nullopt;
  return LoginPathGap{s->folder, s->name, path_fix_command(s->name, s->folder, s->files, s->home)};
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
  // Only the hint changes: the install itself succeeded, so its result stays as it was.
  installed.hint = missing_hint(*s);
  OrderedJson payload = OrderedJson::object();
  payload["folder"] = s->folder;
  payload["shell"] = s->name;
  payload["files"] = OrderedJson::array();
  for (const auto& file : s->files)
    payload["files"].push_back(path_text(file));
  payload["command"] = path_fix_command(s->name, s->folder, s->files, s->home);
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
  // Without an answer there is no telling whether an edit is needed or helped, so no file is
  // touched.
  if (before.answer == LoginLookup::Answer::kNoAnswer) {
    return CommandResult::failure(
        "Could not ask your login shell (" + s->shell + ") for `cvn`: " + before.problem + ".",
        "Add " + s->folder + " to PATH in your shell's start-up file, then open a new terminal.");
  }

  // Every file is checked before any is changed, so a refusal leaves all of them as they were.
  const HomeLock lock(s->home);
  const std::string block = path_block(s->name, s->folder);
  std::vector<StartUpEdit> edits;
  for (const auto& file : s->files) {
    Expected<StartUpEdit> edit = plan_edit(file, block);
    if (!edit) {
      return CommandResult::failure(
          "Cannot change " + path_text(file) + ": " + edit.error().detail + ".",
          "Make the file writable, or add " + s->folder + " to PATH in it yourself.");
    }
    edits.push_back(std::move(*edit));
  }
  for (const auto& edit : edits) {
    // The file already holds exactly this block, so it is not rewritten.
    if (edit.after == edit.before)
      continue;
    if (Status written = apply_start_up_edit(edit); !written) {
      return CommandResult::failure(
          "Cannot write " + path_text(edit.shown) + ": " + written.error().detail + ".",
          "Add " + s->folder + " to PATH in it yourself.");
    }
  }

  const std::string changed = "Added " + s->folder + " to PATH in " + files_text(s->files) + ".";
  // Success rests on the shell's second answer, not on the writes. When it still does not find
  // `cvn`, the result is a failure, but the edits stay in place and `changed` still names the
  // files.
  LoginLookup after = ask();
  if (after.answer == LoginLookup::Answer::kFound)
    return CommandResult{true, changed, "", "Open a new terminal to use cvn."};
  return CommandResult{false, changed,
                       "Your login shell (" + s->name + ") still does not find `cvn`.",
                       "Your shell may read another start-up file: add " + s->folder +
                           " to PATH there, then open a new terminal."};
}

}  // namespace corvane
