// What discovery learned about each program it looked at, and why it kept or passed over each:
// the details behind the prerequisite report's rows, for the Details list and `--check`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "environment/tool_env.h"

namespace corvane {

// The verdicts an interpreter candidate can get.
inline constexpr std::string_view kVerdictChosen = "chosen";
inline constexpr std::string_view kVerdictOld = "older than 3.11";
inline constexpr std::string_view kVerdictNoVenv = "cannot create virtual environments";
inline constexpr std::string_view kVerdictManaged =
    "externally managed — will use a private virtual environment";
inline constexpr std::string_view kVerdictNotFound = "not found";
inline constexpr std::string_view kVerdictNoPythonVersion = "did not answer with a Python version";
// "did not answer within 15 s", with the probe time limit in force.
std::string verdict_no_answer(std::chrono::milliseconds limit);

// How a probe failed, in a few words: "exit status 127: <first line of its error>",
// "no answer within 15 s", "could not start: <reason>", "ended by signal 9 (SIGKILL)".
// Nothing when it exited with status 0. `last_line` takes the error's last line instead of its
// first (a Python traceback names the error last).
std::optional<std::string> probe_failure(const ProbeRun& run, const CommandResult& result,
                                         std::chrono::milliseconds limit, bool last_line = false);

// `path` with its symbolic links followed; nothing when that changes nothing or fails.
std::optional<std::string> link_target(const std::string& path);

// "pyenv shim", "asdf shim" or "shim" when `path` (or where its links lead) is a version manager's
// shim that forwards to whatever interpreter the manager selects; nothing otherwise. Reads at
// most the first 1 KiB of the file.
std::optional<std::string> shim_kind(const std::string& path,
                                     const std::optional<std::string>& target);

// One interpreter candidate of the Python walk.
struct PythonCandidateRecord {
  std::string candidate;                     // the name or path asked for
  std::optional<std::string> path;           // the path started: the lookup's answer or the file
  std::optional<std::string> resolved_path;  // where its links lead, when elsewhere
  std::optional<std::string> shim;           // see shim_kind
  std::optional<std::string> version;        // the version text it answered
  std::optional<std::string> failure;        // how a probe of it failed
  bool chosen = false;
  std::string verdict;  // "chosen" or why it was passed over; for the chosen one, its caveat

  OrderedJson to_json() const;
};

// pipx: on the augmented search path, as a module of the chosen Python, or neither.
struct PipxRecord {
  std::optional<std::string> path;       // where the lookup found it
  std::optional<std::string> module_of;  // the interpreter whose `-m pipx` was asked
  bool module_works = false;
  std::optional<std::string> failure;  // how the module probe (or the lookup) failed
  std::string verdict;                 // "on the search path", "module of the chosen Python", ...
  // What Install CLI will use: "pipx", "pipx-module", "pip-user" or "private-venv", and in words.
  std::string install_with;
  std::string install_with_text;

  OrderedJson to_json() const;
};

// The installed `cvn` and the published version.
struct CliRecord {
  std::optional<std::string> path;
  std::optional<std::string> resolved_path;
  std::optional<std::string> version;
  std::optional<std::string> failure;  // how `cvn --version` failed
  std::optional<std::string> latest_version;
  std::string latest_source;                  // where the latest version is read
  std::optional<std::string> latest_unknown;  // why it is unknown: offline, rate-limited, ...
  std::string verdict;           // "up to date", "update available", "not installed", ...
  std::string state = "absent";  // "installed", "broken" or "absent"
  std::optional<std::string> first_error_line;  // of a `cvn` that does not run
  std::optional<std::string> broken_cause;      // why it does not run (a stable name)

  OrderedJson to_json() const;
};

}  // namespace corvane
