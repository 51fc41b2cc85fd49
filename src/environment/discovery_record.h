// What discovery learned about each program it looked at, and why it kept or passed over each:
// the details behind the prerequisite report's rows, for the Details list and `--check`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/records.h"
#include "environment/installed_cli.h"
#include "environment/tool_env.h"

namespace corvane {

// The verdicts an interpreter candidate can get; verdict_text says them.
enum class CandidateVerdict {
  kChosen,
  kOld,              // "older than 3.11"
  kNoVenv,           // "cannot create virtual environments"
  kManaged,          // chosen, but externally managed: the install uses a private venv
  kNotFound,         // "not found"
  kNoPythonVersion,  // "did not answer with a Python version"
  kNoAnswer,         // "did not answer within 15 s": its failure holds the limit
};

// "did not answer within 15 s", with the probe time limit in force.
std::string verdict_no_answer(std::chrono::milliseconds limit);

// How a probe failed, as a value: kSpawn or kWait (`code`: the errno when known, `detail`: why,
// in the system's words), kTimeLimit (`code`: the limit in milliseconds), kCancelled, kSignal
// (`code`: the signal), kExit (`code`: the status, `detail`: the first line of its error, else of
// its output). Nothing when it exited with status 0. `result` is the run's answer
// (probe_answer); `last_line` takes the last line instead of the first (a Python traceback names
// the error last).
std::optional<Failure> probe_failure(const RunOutcome& run, const CommandResult& result,
                                     std::chrono::milliseconds limit, bool last_line = false);

// A probe that ran past `limit`, as probe_failure gives it.
Failure probe_time_out(std::chrono::milliseconds limit);

// Such a failure in a few words: "exit status 127: <first line of its error>",
// "no answer within 15 s", "could not start: <reason>", "ended by signal 9 (SIGKILL)",
// "stopped".
std::string probe_failure_text(const Failure& failure);

// A stable name of the failure's kind for the page: "time-limit", "exit", "signal", ...
std::string_view failure_kind_name(FailureKind kind);

// `path` with its symbolic links followed; nothing when that changes nothing or fails.
std::optional<std::string> link_target(const std::string& path);

// "pyenv shim", "asdf shim" or "shim" when `path` (or where its links lead) is a version manager's
// shim that forwards to whatever interpreter the manager selects; nothing otherwise. Reads at
// most the first 1 KiB of the file.
std::optional<std::string> shim_kind(const std::string& path,
                                     const std::optional<std::string>& target);

// Which probe of an interpreter candidate failed.
enum class CandidateStep {
  kDeveloperStub,  // the file is the system's stand-in until the developer tools are installed
  kVersion,        // `--version`; kInvalid when it answered no Python version (`detail`: its line)
  kVenv,           // `-c import ensurepip, venv`
};

struct CandidateFailure {
  CandidateStep step;
  Failure failure;
};

// One interpreter candidate of the Python walk.
struct PythonCandidateRecord {
  std::string candidate;                     // the name or path asked for
  std::optional<std::string> path;           // the path started: the lookup's answer or the file
  std::optional<std::string> resolved_path;  // where its links lead, when elsewhere
  std::optional<std::string> shim;           // see shim_kind
  std::optional<std::string> version;        // the version text it answered
  std::optional<CandidateFailure> failure;   // how a probe of it failed
  bool chosen = false;
  // kChosen or why it was passed over; for the chosen one, its caveat
  CandidateVerdict verdict = CandidateVerdict::kNotFound;

  // "chosen", "older than 3.11", "did not answer within 15 s", ...
  std::string verdict_text() const;
  // The failure in words: "answered \"hello\"", "no answer within 15 s",
  // "`-c import ensurepip, venv`: exit status 1: ModuleNotFoundError: ...".
  std::optional<std::string> failure_text() const;
  // The version probe's time-out, which the verdict already says.
  bool failure_in_verdict() const;
  OrderedJson to_json() const;
};

// pipx: on the augmented search path, as a module of the chosen Python, or neither.
struct PipxRecord {
  std::optional<std::string> path;       // where the lookup found it
  std::optional<std::string> module_of;  // the interpreter whose `-m pipx` was asked
  bool module_works = false;
  std::optional<Failure> failure;  // how `python -m pipx --version` failed (see probe_failure)
  std::string verdict;             // "on the search path", "module of the chosen Python", ...
  // What Install CLI will use: "pipx", "pipx-module", "pip-user" or "private-venv", and in words.
  std::string install_with;
  std::string install_with_text;

  std::optional<std::string> failure_text() const;
  OrderedJson to_json() const;
};

// The installed `cvn` and the published version.
struct CliRecord {
  std::optional<std::string> path;
  std::optional<std::string> resolved_path;
  std::optional<std::string> version;
  std::optional<Failure> failure;  // how `cvn --version` failed (see probe_failure)
  std::optional<std::string> latest_version;
  std::string latest_source;                  // where the latest version is read
  std::optional<std::string> latest_unknown;  // why it is unknown: offline, rate-limited, ...
  std::string verdict;  // "up to date", "update available", "not installed", ...
  CliState state = CliState::kAbsent;
  std::optional<BrokenCli> broken;  // why a found `cvn` does not run, with its first error line

  OrderedJson to_json() const;
};

}  // namespace corvane
