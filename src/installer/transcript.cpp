/*
 * Writes the log file of one install: a header, the progress events, the tool runs with their
 * arguments, changed environment and output, and the final result. Text that arrives before the
 * Python is settled waits in memory, so that the header comes first and complete; python_chosen,
 * result or the destructor releases it. The recording methods take mutex_, and those ending in
 * _locked expect it held. Between run_started and run_ended events are skipped, since run_line
 * records the same output. A long output is written up to a limit, and its last lines follow at
 * run_ended.
 */
#include "installer/transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>
#include <vector>

#include "build_settings.h"
#include "environment/tool_env.h"
#include "installer/progress.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Quoted so that spaces, tabs and empty arguments show.
std::string quoted_text(std::string_view text) {
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw on them.
  return OrderedJson(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string local_time(std::chrono::system_clock::time_point when, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // The reentrant form fills our own struct, so another thread's time conversion cannot change it.
  localtime_r(&t, &parts);
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

std::string platform_text() {
  utsname names{};
  if (uname(&names) != 0)
    return "unknown";
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

std::string seconds(std::chrono::steady_clock::duration d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f s", std::chrono::duration<double>(d).count());
  return buffer;
}

// (time stamp, counter) of a transcript's file name; nothing for any other file.
std::optional<std::pair<std::string, int>> transcript_key(const std::string& name) {
  constexpr std::string_view kPrefix = "install-", kSuffix = ".log";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  std::string middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // The stamp is eight digits, a dash and six digits: 15 characters with the dash at index 8.
  if (middle.size() < 15 || middle[8] != '-')
    return std::nullopt;
  for (size_t i = 0; i < 15; ++i) {
    if (i != 8 && (middle[i] < '0' || middle[i] > '9'))
      return std::nullopt;
  }
  // A name without a counter is the first of its second, so it ranks below "-2".
  int counter = 1;
  if (middle.size() > 15) {
    // After the stamp only a dash with one to four digits may follow, a length of 17 to 20; the
    // counter thus stays at 9999 or less and cannot overflow.
    if (middle[15] != '-' || middle.size() == 16 || middle.size() > 20)
      return std::nullopt;
    counter = 0;
    for (size_t i = 16; i < middle.size(); ++i) {
      if (middle[i] < '0' || middle[i] > '9')
        return std::nullopt;
      counter = counter * 10 + (middle[i] - '0');
    }
  }
  return std::make_pair(middle.substr(0, 15), counter);
}

// An entry without '=' becomes a name with an empty value, and of duplicate names the first is
// kept.
std::map<std::string, std::string> variables(const EnvBlock& env) {
  std::map<std::string, std::string> out;
  for (const auto& entry : env.entries()) {
    size_t eq = entry.find('=');
    out.emplace(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
  }
  return out;
}

// Missing parents get the default mode, only the last folder is made private. The error of
// creating the parents is not looked at, because mkdir then fails and reports it through errno.
Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path parent = folder.parent_path();
  fs::create_directories(parent, ec);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Failure::of(FailureKind::kFile, path_text(folder), errno);
  struct stat st {};
  // EEXIST also comes for a file or a link of that name. lstat does not follow links, so a link to
  // a folder is refused too.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Failure::of(FailureKind::kFile, path_text(folder), ENOTDIR);
  return {};
}

}  // namespace

std::optional<fs::path> transcript_folder(const EnvBlock& env) {
  return app_log_folder(home_directory(env), env.get("XDG_CACHE_HOME"));
}

bool is_transcript_name(const std::string& name) {
  return transcript_key(name).has_value();
}

std::string transcript_name(std::chrono::system_clock::time_point when) {
  return "install-" + local_time(when, "%Y%m%d-%H%M%S") + ".log";
}

// Age is read from the names, not from file times, and files with other names are never touched. A
// folder that cannot be opened yields no entries, so nothing is removed.
void prune_transcripts(const fs::path& folder, size_t keep) {
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec))
      continue;
    if (auto key = transcript_key(entry.path().filename().string()))
      found.emplace_back(*key, entry.path());
  }
  if (found.size() <= keep)
    return;
  // Newest first, with counters compared as numbers: within one second "-10" comes before "-9",
  // which text order would reverse.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = keep; i < found.size(); ++i)
    fs::remove(found[i].second, ec);
}

// A new or changed variable comes as "NAME=value", a removed one as the bare name; run_started
// tells them apart by the '='.
std::vector<std::string> changed_variables(const EnvBlock& child, const EnvBlock& host) {
  std::map<std::string, std::string> now = variables(child), before = variables(host);
  std::vector<std::string> changed;
  for (const auto& [name, value] : now) {
    auto was = before.find(name);
    if (was == before.end() || was->second != value)
      changed.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : before) {
    if (!now.contains(name))
      changed.push_back(name);
  }
  return changed;
}

Expected<std::unique_ptr<InstallTranscript>> InstallTranscript::create(
    const fs::path& folder, std::optional<std::string> source_file) {
  if (Status made = make_folder(folder); !made)
    return std::move(made).error();
  const auto now = std::chrono::system_clock::now();
  const std::string base = transcript_name(now);
  fs::path path;
  int fd = -1;
  // O_EXCL makes open fail on a taken name, so two installs in the same second get separate files.
  // The second attempt puts "-2" in front of the four characters of ".log"; errors other than
  // EEXIST end the search at once.
  for (int attempt = 1; attempt <= 99 && fd < 0; ++attempt) {
    std::string name = base;
    if (attempt > 1)
      name.insert(name.size() - 4, "-" + std::to_string(attempt));
    path = folder / name;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST)
      return Failure::of(FailureKind::kFile, path_text(path), errno);
  }
  if (fd < 0)
    return Failure::of(FailureKind::kFile, path_text(folder), EEXIST);
  fchmod(fd, 0600);  // whatever the umask
  // Pruning comes after the new file exists, so that it counts among those kept.
  prune_transcripts(folder, kTranscriptsKept);

  std::unique_ptr<InstallTranscript> transcript(new InstallTranscript(path, UniqueFd(fd)));
  std::string header = "Corvane Setup install transcript\n";
  header += "Wizard: Corvane Setup " + std::string(CORVANE_VERSION) + "\n";
  header += "Platform: " + platform_text() + "\n";
  header += "Time: " + local_time(now, "%Y-%m-%d %H:%M:%S %z") + "\n";
  header += "Source: " +
            (source_file ? "the file " + quoted_text(*source_file)
                         : std::string("the CLI repository's archive, downloaded")) +
            "\n";
  std::lock_guard lock(transcript->mutex_);
  transcript->write_locked(header);
  return transcript;
}

InstallTranscript::InstallTranscript(fs::path path, UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)) {}

// An install that ended before a Python was chosen still gets its held text written.
InstallTranscript::~InstallTranscript() {
  std::lock_guard lock(mutex_);
  complete_header_locked("Python: not chosen\n");
}

// Only the first call has an effect, so the callers need not know whether the header is done. The
// Python lines go out ahead of the held text, which keeps the order of the file.
void InstallTranscript::complete_header_locked(std::string_view python_lines) {
  if (header_done_)
    return;
  header_done_ = true;
  write_locked(std::string(python_lines) + "\n" + held_);
  held_.clear();
}

void InstallTranscript::append_locked(std::string_view text) {
  if (header_done_)
    write_locked(text);
  else
    held_ += text;
}

void InstallTranscript::write_locked(std::string_view shown) {
  // A proxy password in a variable, an argument or a tool's line is never written down.
  std::string hidden;
  if (shown.find('@') != std::string_view::npos) {
    hidden = hide_credentials(shown);
    shown = hidden;
  }
  std::string_view text = shown;
  // Unbuffered, so a copy taken while the install runs holds everything so far. A failed write
  // loses transcript text, never the install.
  while (!text.empty() && fd_.valid()) {
    // A write may take only part of the text; the loop goes on with the rest and repeats a call
    // that a signal interrupted.
    ssize_t n = write(fd_.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Measured on the steady clock, so a change of the system time does not disturb it. The number is
// padded to eight characters: 1.5 seconds gives "[   1.500s] ".
std::string InstallTranscript::elapsed_locked() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "[%8.3fs] ",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
  return buffer;
}

void InstallTranscript::python_chosen(const std::optional<std::string>& path,
                                      const std::optional<std::string>& version,
                                      std::string_view how) {
  std::string text = "Python: ";
  text += path ? quoted_text(*path) : std::string("none");
  if (version)
    text += " (" + *version + ")";
  text += "\nChosen by: " + std::string(how) + "\n";
  std::lock_guard lock(mutex_);
  complete_header_locked(text);
}

void InstallTranscript::event(const OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  // A run's own events are its output lines, already in its record.
  if (in_run_)
    return;
  std::string text = elapsed_locked();
  // Progress payloads become one readable line; anything else is written as compact JSON.
  if (payload.is_object() && payload.contains("stage") && payload.contains("line")) {
    text += payload.value("stage", "") + " " + std::to_string(payload.value("percent", 0)) + "% " +
            payload.value("line", "");
    if (payload.value("done", false))
      text += " (last event)";
  } else {
    text += payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  text += "\n";
  append_locked(text);
}

// Completes the header first, which is why the text can then go straight to write_locked. The
// result's stdout is not written here.
void InstallTranscript::result(const CommandResult& result) {
  std::lock_guard lock(mutex_);
  complete_header_locked("Python: not chosen\n");
  std::string text = elapsed_locked() + "Result: " + (result.ok ? "ok" : "failed") + "\n";
  auto block = [&text](const char* label, std::string_view value) {
    text += std::string("  ") + label + ":";
    if (value.empty()) {
      text += " (empty)\n";
      return;
    }
    text += "\n";
    // The bound includes the end of the value, so text after the last line feed is written even
    // when empty: "a\n" gives "a" and an empty line. Setting `at` one past the feed ends the loop
    // once the feed is the end itself.
    for (size_t at = 0; at <= value.size();) {
      size_t feed = value.find('\n', at);
      if (feed == std::string_view::npos)
        feed = value.size();
      text += "    " + std::string(value.substr(at, feed - at)) + "\n";
      at = feed + 1;
    }
  };
  block("stderr", result.stderr_text);
  text += "  hint: " + (result.hint ? *result.hint : std::string("(none)")) + "\n";
  write_locked(text);
}

void InstallTranscript::run_started(const Command& command, std::string_view stage) {
  std::string text;
  std::error_code ec;
  fs::path folder = fs::current_path(ec);
  std::lock_guard lock(mutex_);
  text = elapsed_locked() + "Run " + std::to_string(++runs_) + " (" + std::string(stage) +
         "): " + quoted_text(command.program) + "\n";
  for (const auto& arg : command.args)
    text += "  argument: " + quoted_text(arg) + "\n";
  text += "  folder: " + (ec ? std::string("(unknown)") : quoted_text(folder.string())) + "\n";
  // Only differences from the host's environment are listed, with values quoted and removed names
  // marked.
  for (const auto& variable : changed_variables(command.env, host_env_)) {
    size_t eq = variable.find('=');
    text += eq == std::string::npos ? "  environment: " + variable + " removed\n"
                                    : "  environment: " + variable.substr(0, eq) + "=" +
                                          quoted_text(variable.substr(eq + 1)) + "\n";
  }
  // From here until run_ended, event() writes nothing.
  in_run_ = true;
  run_head_bytes_ = 0;
  run_started_ = std::chrono::steady_clock::now();
  append_locked(text);
}

void InstallTranscript::run_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (run_head_bytes_ + line.size() + 1 > kTranscriptRunHead) {
    // Pinning the count at the limit sends all later lines of the run to the tail, even short ones
    // that would still fit. With a limit of 100 and 95 used, a 10-byte line needs 106 and goes to
    // the tail; an empty line after it needs 101 and follows, so the order holds.
    run_head_bytes_ = kTranscriptRunHead;
    run_tail_.add(line);
    return;
  }
  run_head_bytes_ += line.size() + 1;
  append_locked("  | " + std::string(line) + "\n");
}

// Writes the kept tail, then how the run ended and how long it took.
void InstallTranscript::run_ended(const RunOutcome& run) {
  std::lock_guard lock(mutex_);
  std::string text;
  // The dropped count must be read before take(), which resets it to zero.
  if (run_tail_.dropped() > 0)
    text += "  | " + not_shown_line(run_tail_.dropped()) + "\n";
  for (const std::string& line : run_tail_.take())
    text += "  | " + line + "\n";
  run_head_bytes_ = 0;
  text += "  ended: ";
  // The time limit and the cancel are checked before the exit status, so that the reason for the
  // end is told and not just the status it left.
  if (run.state == RunOutcome::State::StartFailed)
    text += "did not run (" + run.error + ")";
  else if (run.timed_out)
    text += "ended at its time limit";
  else if (run.cancelled)
    text += "ended by the cancel";
  else if (run.state == RunOutcome::State::WaitFailed)
    text += "could not be waited for (" + run.error + ")";
  else
    text += run.status.describe();
  text += ", after " + seconds(std::chrono::steady_clock::now() - run_started_) + "\n";
  in_run_ = false;
  append_locked(text);
}

// Other events are wrapped with their name; the wrapper has no "stage" or "line", so event()
// writes it as JSON. The transcript comes first, and the page gets the event unchanged even when
// the transcript skips it during a run.
void TranscriptSink::emit(const std::string& event, const OrderedJson& payload) {
  if (event == kInstallProgressEvent)
    transcript_.event(payload);
  else
    transcript_.event(OrderedJson{{"event", event}, {"payload", payload}});
  page_.emit(event, payload);
}

}  // namespace corvane
