/*
 * Finds `cvn`, runs it once with --version and sorts the outcome into a version or a BrokenCli
 * that says why it does not run. When the lookup finds nothing, a dangling link in the user's
 * ~/.local/bin is still reported as broken rather than absent. After a run, a version line is
 * looked for first; then the causes are tested from "never started" down to "exited but gave no
 * version", and the first that fits is kept. The small text helpers reduce long or multi-line
 * output to the one line shown.
 */
#include "environment/installed_cli.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "environment/cli_version.h"
#include "environment/discovery_record.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ',';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "0.4.2", "v0.5.0", "1.2rc1": digits, a dot, digits, then anything a version may carry.
bool is_version_word(std::string_view word) {
  if (!word.empty() && (word.front() == 'v' || word.front() == 'V'))
    word.remove_prefix(1);
  // For "1.2rc1" the count stops at 1, on the dot, and the digit after it is required; the rest
  // only has to use permitted characters. A bare "3" fails because no dot follows.
  size_t i = 0;
  while (i < word.size() && is_digit(word[i]))
    ++i;
  if (i == 0 || i >= word.size() || word[i] != '.' || i + 1 >= word.size() ||
      !is_digit(word[i + 1]))
    return false;
  for (char c : word) {
    if (!is_name_char(c) && c != '+')
      return false;
  }
  return true;
}

// Enough for any real error line; a CLI that prints megabytes on one line is shown by its start.
constexpr size_t kMaxShownLineBytes = 200;

std::string first_line(std::string_view text) {
  std::string line = trim(text.substr(0, text.find('\n')));
  if (line.size() <= kMaxShownLineBytes)
    return line;
  // line[cut] exists because the line is longer than the limit. If a three-byte character fills
  // bytes 199 to 201, the cut steps back from 200 to 199 and drops it whole. The ellipsis is added
  // on top of the limit.
  size_t cut = kMaxShownLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;  // never inside a UTF-8 sequence
  line.resize(cut);
  return line + "…";
}

// A traceback's error is its last unindented line ("ModuleNotFoundError: No module named …").
std::string traceback_error_line(std::string_view text) {
  // Each later unindented line replaces the earlier one, so in a chain of tracebacks the final
  // exception is the one shown. Indented lines are stack frames and source text.
  std::string found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.front() != ' ' && line.front() != '\t' &&
        !starts_with(line, "Traceback (most recent call last)"))
      found = trim(line);
  }
  return found;
}

// The interpreter a script's "#!" line names, when the file has one.
std::optional<std::string> script_interpreter(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(256, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read: a file that cannot be opened leaves an empty head and so names no
  // interpreter.
  head.resize(static_cast<size_t>(file.gcount()));
  if (!starts_with(head, "#!"))
    return std::nullopt;
  std::string line = trim(first_line(std::string_view(head).substr(2)));
  // Arguments are dropped: "#!/usr/bin/env python3" gives "/usr/bin/env", so it is env that gets
  // checked, not python3.
  const size_t space = line.find_first_of(" \t");
  return space == std::string::npos ? line : line.substr(0, space);
}

BrokenCli broken(FailureKind kind, std::string line, BrokenCause cause, int code = 0) {
  return BrokenCli{cause, Failure::of(kind, std::move(line), code)};
}

// Why `cvn` at `path` could not be started at all.
BrokenCli start_failure(const std::string& path, const CommandResult& run) {
  // Starting a script whose interpreter is gone fails with the same ENOENT as a missing file, so
  // the interpreter is checked by itself to name what is really absent.
  if (auto interpreter = script_interpreter(path)) {
    if (access(interpreter->c_str(), X_OK) != 0) {
      return broken(FailureKind::kSpawn,
                    "its interpreter " + *interpreter + " is missing (named by its #! line)",
                    BrokenCause::kInterpreterMissing, ENOENT);
    }
  }
  const std::string why = first_line(run.stderr_text);
  return broken(FailureKind::kSpawn, "could not start: " + (why.empty() ? "unknown error" : why),
                BrokenCause::kCannotStart);
}

// ~/.local/bin/cvn left as a link to a file that is gone: `which` passes over it, yet it is ours
// to repair, not a missing CLI.
std::optional<InstalledCli> dangling_user_link(const ToolEnv& env) {
  auto home = home_directory(env.env());
  if (!home)
    return std::nullopt;
  const fs::path link = fs::path(*home) / ".local/bin/cvn";
  std::error_code ec;
  // symlink_status looks at the link itself while exists follows it; a link that does not exist
  // when followed is the dangling case.
  if (!fs::is_symlink(fs::symlink_status(link, ec)) || fs::exists(link, ec))
    return std::nullopt;
  const fs::path target = fs::read_symlink(link, ec);
  InstalledCli found;
  // Setting the path is what makes state() answer kBroken instead of kAbsent.
  found.path = path_text(link);
  found.broken = broken(FailureKind::kSpawn, "it links to " + path_text(target) + ", which is gone",
                        BrokenCause::kInterpreterMissing, ENOENT);
  // No probe runs for a dangling link, so the failure is filled in here with the same detail as
  // `broken`.
  found.failure = Failure::of(FailureKind::kSpawn, found.broken->failure.detail);
  return found;
}

}  // namespace

std::string_view cli_state_name(CliState state) {
  switch (state) {
    case CliState::kInstalled:
      return "installed";
    case CliState::kBroken:
      return "broken";
    case CliState::kAbsent:
      break;
  }
  // kAbsent leaves the switch to end here, as would a value outside the enum.
  return "absent";
}

std::string_view broken_cause_name(BrokenCause cause) {
  switch (cause) {
    case BrokenCause::kInterpreterMissing:
      return "interpreter-missing";
    case BrokenCause::kTraceback:
      return "traceback";
    case BrokenCause::kSignal:
      return "signal";
    case BrokenCause::kNoAnswer:
      return "no-answer";
    case BrokenCause::kCannotStart:
      return "cannot-start";
    case BrokenCause::kExitStatus:
      return "exit-status";
    case BrokenCause::kNoVersion:
      break;
  }
  return "no-version";
}

bool is_version_line(std::string_view line) {
  // "corvane-cli, version 10.20.30rc1" is far shorter; a version is short or it is no version.
  constexpr size_t kMaxVersionLine = 64;
  if (line.size() > kMaxVersionLine)
    return false;
  // One to three words, the version last. "error: 1.2" is refused for its colon, and "cvn 2 1.0"
  // because an earlier word starts with a digit.
  const std::vector<std::string> words = split_whitespace(line);
  if (words.empty() || words.size() > 3 || !is_version_word(words.back()))
    return false;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (char c : words[i]) {
      if (!is_name_char(c))
        return false;
    }
    if (is_digit(words[i].front()))
      return false;
  }
  return true;
}

InstalledCli probe_installed_cli(const ToolEnv& env) {
  InstalledCli found;
  found.path = env.find_program("cvn");
  // Without a dangling link either, `found` goes back with no path, which state() reads as absent.
  if (!found.path)
    return dangling_user_link(env).value_or(found);
  // The bare name, as a user typing `cvn` would reach it; the lookup only says it exists.
  const Command probe = env.command("cvn", {"--version"});
  const RunOutcome ran = corvane::run(probe, probe_options(env));
  CommandResult run = probe_answer(probe, ran, env);
  // Set before the version is looked for, so a non-zero exit with a version line on stderr returns
  // both a version and a failure. `broken` stays empty then, and the state is installed.
  found.failure = probe_failure(ran, run, env.probe_time_limit());
  const std::string out_line = first_line(run.stdout_text);
  const std::string err_line = first_line(run.stderr_text);
  if (ran.exited() && !ran.timed_out && !ran.status.signaled) {
    // What it answers on stdout when it succeeds, else a version line on stderr still counts.
    if (run.ok && is_version_line(out_line)) {
      found.version = out_line;
      return found;
    }
    // Stderr is not consulted when a successful run printed something else on stdout; that ends as
    // kNoVersion. A version line on stdout of a failed run does not count either: it ends as
    // kExitStatus with that line as its detail, unless stderr has something to show.
    if ((run.ok && out_line.empty()) || !run.ok) {
      if (is_version_line(err_line)) {
        found.version = err_line;
        return found;
      }
    }
  }

  // The order matters: the time limit is tested before the signal, so a run marked with both is
  // named no-answer. The two branches that dereference `failure` rely on probe_failure giving one
  // for every run that did not exit with status 0.
  if (!ran.exited()) {
    found.broken = start_failure(*found.path, run);
  } else if (ran.timed_out) {
    found.broken = broken(FailureKind::kTimeLimit, probe_failure_text(*found.failure),
                          BrokenCause::kNoAnswer, found.failure->code);
  } else if (ran.status.signaled) {
    found.broken = broken(FailureKind::kSignal, probe_failure_text(*found.failure),
                          BrokenCause::kSignal, ran.status.value);
  } else if (contains(run.stderr_text, "Traceback (most recent call last)")) {
    // Searches the whole of stderr, since the first line of a traceback is usually just its
    // header; err_line serves only when no error line is found. This test comes before the exit
    // status, so a traceback is named as such whatever the status.
    std::string line = traceback_error_line(run.stderr_text);
    found.broken = broken(FailureKind::kExit, line.empty() ? err_line : line,
                          BrokenCause::kTraceback, ran.status.value);
  } else if (!run.ok) {
    // Stderr is preferred, then stdout; a silent exit with status 3 reads "exit status 3".
    std::string line = !err_line.empty() ? err_line : out_line;
    if (line.empty())
      line = "exit status " + std::to_string(ran.status.value);
    found.broken = broken(FailureKind::kExit, line, BrokenCause::kExitStatus, ran.status.value);
  } else {
    // Reached when the run succeeded without a version line: printing "hello" gives `cvn
    // --version` answered "hello".
    const std::string line = !out_line.empty() ? out_line : err_line;
    found.broken = broken(FailureKind::kInvalid,
                          line.empty() ? "`cvn --version` printed nothing"
                                       : "`cvn --version` answered \"" + line + "\"",
                          BrokenCause::kNoVersion);
  }
  return found;
}

}  // namespace corvane
