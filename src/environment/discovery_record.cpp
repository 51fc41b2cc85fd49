/*
 * Turns the result of probing a tool into a Failure, and that into the wording and JSON shown for
 * Python candidates, pipx and the CLI. probe_failure() classifies a run and packs what is worth
 * telling into a kind, a detail and a code, and probe_failure_text() later reads the code back
 * according to that kind. The two must therefore agree on what the code means: milliseconds, a
 * signal, an exit status or an error number. The records' to_json() methods build on those texts,
 * and pass failure texts through hide_credentials() on the way out. link_target() and shim_kind()
 * work on the file system instead, telling what a path really leads to.
 */
#include "environment/discovery_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/paths.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// The first (or last) line of `text` that holds more than white space.
std::string telling_line(std::string_view text, bool last) {
  std::string found;
  while (!text.empty()) {
    // Without a newline left, `end` is npos: substr() takes the whole rest and the next step
    // empties `text`, which ends the loop. For "\n a \nb\n" this gives "a" as the first line and
    // "b" as the last; text of only white space gives "".
    const size_t end = text.find('\n');
    std::string line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty())
      continue;
    found = std::move(line);
    if (!last)
      break;
  }
  return found;
}

// The first bytes of a file, for telling a shim script by its content.
std::string file_head(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return {};
  char buffer[1024];
  // One read of at most 1024 bytes is enough here. An empty or unreadable file gives "", which
  // leaves shim_kind() with only the path to judge by.
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

bool in_shims_folder(std::string_view path) {
  // Both slashes count: "/home/u/.pyenv/shims/python3" matches, "/opt/myshims/python3" does not.
  return contains(path, "/shims/");
}

}  // namespace

std::string verdict_no_answer(std::chrono::milliseconds limit) {
  return "did not answer within " + limit_text(limit) + " s";
}

Failure probe_time_out(std::chrono::milliseconds limit) {
  // The code carries the limit in milliseconds, so 3000 ms is stored as 3000; the texts rebuild
  // the duration from it.
  return Failure::of(FailureKind::kTimeLimit, {}, static_cast<int>(limit.count()));
}

std::optional<Failure> probe_failure(const RunOutcome& run, const CommandResult& result,
                                     std::chrono::milliseconds limit, bool last_line) {
  // The status means something only for a run that exited, so this comes first. Here the code is
  // the system's error number.
  if (!run.exited()) {
    const FailureKind kind =
        run.state == RunOutcome::State::WaitFailed ? FailureKind::kWait : FailureKind::kSpawn;
    return Failure::of(kind, telling_line(result.stderr_text, false), run.error_number);
  }
  // Tested ahead of the status, so a run over its limit is reported as such whatever status it
  // ended with. It also wins over a cancel when both are set.
  if (run.timed_out)
    return probe_time_out(limit);
  if (run.cancelled)
    return Failure::of(FailureKind::kCancelled);
  if (run.status.success())
    return std::nullopt;
  if (run.status.signaled)
    return Failure::of(FailureKind::kSignal, {}, run.status.value);
  // stderr is preferred, and stdout is used only when stderr holds nothing but white space. The
  // caller picks the end to read from, as some tools put the reason first and others last.
  std::string line = telling_line(result.stderr_text, last_line);
  if (line.empty())
    line = telling_line(result.stdout_text, last_line);
  return Failure::of(FailureKind::kExit, std::move(line), run.status.value);
}

std::string probe_failure_text(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kSpawn:
      return "could not start: " + failure.detail;
    case FailureKind::kWait:
      return "could not be waited for: " + failure.detail;
    case FailureKind::kCancelled:
      return "stopped";
    case FailureKind::kTimeLimit:
      return "no answer within " + limit_text(std::chrono::milliseconds(failure.code)) + " s";
    case FailureKind::kSignal: {
      std::string text = "ended by signal " + std::to_string(failure.code);
      // A signal without a known name is shown by its number alone.
      if (const char* name = signal_name(failure.code))
        text += std::string(" (") + name + ")";
      return text;
    }
    case FailureKind::kExit:
      return "exit status " + std::to_string(failure.code) +
             (failure.detail.empty() ? "" : ": " + failure.detail);
    // The remaining kinds have no wording of their own here, so their detail stands alone and may
    // be empty.
    default:
      return failure.detail;
  }
}

std::string_view failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::kSpawn:
      return "spawn";
    case FailureKind::kWait:
      return "wait";
    case FailureKind::kExit:
      return "exit";
    case FailureKind::kSignal:
      return "signal";
    case FailureKind::kTimeLimit:
      return "time-limit";
    case FailureKind::kCancelled:
      return "cancelled";
    case FailureKind::kNetwork:
      return "network";
    case FailureKind::kSource:
      return "source";
    case FailureKind::kFile:
      return "file";
    case FailureKind::kInvalid:
      return "invalid";
    case FailureKind::kTool:
      break;
  }
  return "tool";
}

std::optional<std::string> link_target(const std::string& path) {
  // canonical() follows every link and needs the file to exist; a missing file or a link loop
  // gives nothing, just as a path that leads nowhere else does.
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  if (error)
    return std::nullopt;
  std::string text = path_text(canonical);
  if (text == path)
    return std::nullopt;
  return text;
}

std::optional<std::string> shim_kind(const std::string& path,
                                     const std::optional<std::string>& target) {
  const std::string& file = target ? *target : path;
  const std::string head = file_head(file);
  // Only scripts are judged by content, so a binary that happens to contain "pyenv" is not taken
  // for a shim.
  if (starts_with(head, "#!")) {
    // pyenv's shims exec `pyenv exec`; asdf's carry an "asdf-plugin" comment.
    if (contains(head, "pyenv"))
      return "pyenv shim";
    if (contains(head, "asdf"))
      return "asdf shim";
  }
  // Both ends are checked, since a link inside a shims folder may point out of it and a link
  // elsewhere may point into one.
  if (in_shims_folder(path) || in_shims_folder(file))
    return "shim";
  return std::nullopt;
}

std::string PythonCandidateRecord::verdict_text() const {
  switch (verdict) {
    case CandidateVerdict::kChosen:
      return "chosen";
    case CandidateVerdict::kOld:
      return "older than 3.11";
    case CandidateVerdict::kNoVenv:
      return "cannot create virtual environments";
    case CandidateVerdict::kManaged:
      return "externally managed — will use a private virtual environment";
    case CandidateVerdict::kNoPythonVersion:
      return "did not answer with a Python version";
    case CandidateVerdict::kNoAnswer:
      // Only a time limit has a duration in its code; for other kinds the number would be misread
      // as milliseconds.
      if (failure && failure->failure.is(FailureKind::kTimeLimit))
        return verdict_no_answer(std::chrono::milliseconds(failure->failure.code));
      return "did not answer";
    case CandidateVerdict::kNotFound:
      break;
  }
  return "not found";
}

std::optional<std::string> PythonCandidateRecord::failure_text() const {
  if (!failure)
    return std::nullopt;
  const Failure& f = failure->failure;
  switch (failure->step) {
    case CandidateStep::kDeveloperStub:
      return "a stand-in until the developer tools are installed";
    case CandidateStep::kVersion:
      // For kInvalid the detail is what the tool printed, so "hello" becomes: answered "hello".
      if (f.is(FailureKind::kInvalid))
        return f.detail.empty() ? "answered nothing" : "answered \"" + f.detail + "\"";
      return probe_failure_text(f);
    case CandidateStep::kVenv:
      break;
  }
  return "`-c import ensurepip, venv`: " + probe_failure_text(f);
}

// True when the version probe ran out of time, which the kNoAnswer verdict already words with its
// limit. A time-out of the venv step does not count, because that verdict names no limit.
bool PythonCandidateRecord::failure_in_verdict() const {
  return failure && failure->step == CandidateStep::kVersion &&
         failure->failure.is(FailureKind::kTimeLimit);
}

namespace {

// A tool's text for the page: an address it names keeps its credentials out of view.
OrderedJson hidden_text(const std::optional<std::string>& text) {
  // An absent text becomes JSON null, which stays distinct from an empty string.
  return text ? OrderedJson(hide_credentials(*text)) : OrderedJson(nullptr);
}

OrderedJson kind_json(const Failure* failure) {
  return failure ? OrderedJson(std::string(failure_kind_name(failure->kind)))
                 : OrderedJson(nullptr);
}

const char* step_name(CandidateStep step) {
  switch (step) {
    case CandidateStep::kDeveloperStub:
      return "developer-stub";
    case CandidateStep::kVersion:
      return "version";
    case CandidateStep::kVenv:
      break;
  }
  return "venv";
}

}  // namespace

OrderedJson PythonCandidateRecord::to_json() const {
  // Keys keep the order they are set in, and absent values are written as null rather than left
  // out.
  OrderedJson j = OrderedJson::object();
  j["candidate"] = candidate;
  j["path"] = optional_text(path);
  j["resolvedPath"] = optional_text(resolved_path);
  j["shim"] = optional_text(shim);
  j["version"] = optional_text(version);
  j["failure"] = hidden_text(failure_text());
  // The pointer reaches into this record's own optional and is used only during the call.
  j["failureKind"] = kind_json(failure ? &failure->failure : nullptr);
  j["failureStep"] = failure ? OrderedJson(step_name(failure->step)) : OrderedJson(nullptr);
  j["chosen"] = chosen;
  j["verdict"] = verdict_text();
  return j;
}

std::optional<std::string> PipxRecord::failure_text() const {
  if (!failure)
    return std::nullopt;
  return probe_failure_text(*failure);
}

OrderedJson PipxRecord::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["path"] = optional_text(path);
  j["moduleOf"] = optional_text(module_of);
  j["moduleWorks"] = module_works;
  j["failure"] = hidden_text(failure_text());
  j["failureKind"] = kind_json(failure ? &*failure : nullptr);
  j["verdict"] = verdict;
  j["installWith"] = install_with;
  j["installWithText"] = install_with_text;
  return j;
}

OrderedJson CliRecord::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["path"] = optional_text(path);
  j["resolvedPath"] = optional_text(resolved_path);
  j["version"] = optional_text(version);
  j["failure"] =
      failure ? OrderedJson(hide_credentials(probe_failure_text(*failure))) : OrderedJson(nullptr);
  j["failureKind"] = kind_json(failure ? &*failure : nullptr);
  j["latestVersion"] = optional_text(latest_version);
  // The address (a setting) may carry credentials, and the reason names it.
  j["latestSource"] = hide_credentials(latest_source);
  j["latestUnknown"] = hidden_text(latest_unknown);
  j["verdict"] = verdict;
  j["state"] = cli_state_name(state);
  // `broken` is separate from `failure`: either may be set without the other, and this key and the
  // cause below are null together.
  j["firstErrorLine"] =
      broken ? OrderedJson(hide_credentials(broken->failure.detail)) : OrderedJson(nullptr);
  j["brokenCause"] =
      broken ? OrderedJson(std::string(broken_cause_name(broken->cause))) : OrderedJson(nullptr);
  return j;
}

}  // namespace corvane
