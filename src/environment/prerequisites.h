// The prerequisite report: Python, pipx, the installed and the latest CLI.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "environment/discovery_record.h"
#include "environment/installed_cli.h"
#include "environment/python.h"
#include "support/settings.h"

namespace corvane {

// How a row of the check stands: fine, working with a warning, or broken or missing.
enum class RowLevel { kOk, kWarning, kBroken };

struct CheckRow {
  std::string row;  // "python", "pipx" or "cvn"
  RowLevel level = RowLevel::kOk;
  std::optional<std::string> next;  // the one command to run next, for a warning or a break

  OrderedJson to_json() const;
};

// Everything one check learned: the report's values and the records behind them.
struct PrerequisiteCheck {
  std::string platform;
  PythonInfo python;
  bool pipx = false;
  std::optional<std::string> cvn_path;
  std::optional<std::string> cvn_version;
  std::optional<std::string> cvn_latest;
  bool update_available = false;
  std::vector<std::string> notes;
  CliState cvn_state = CliState::kAbsent;
  // The folder of a working cvn that the user's login shell does not have on its PATH; only the
  // terminal's check asks.
  std::optional<std::string> cvn_folder_off_login_path;
  std::vector<CheckRow> rows;  // python, pipx, cvn

  std::vector<PythonCandidateRecord> python_candidates;
  PipxRecord pipx_record;
  CliRecord cli_record;

  // Python 3.11+ usable and a cvn that runs: no row is broken (an update is a warning).
  bool ready() const;
};

// Probes the machine. Without `keep_records` the records stay empty (the same probes: the
// records cost no child process, only the little work of keeping what the probes answered).
PrerequisiteCheck run_prerequisite_check(const HostConfig& config, bool keep_records = true);

// The user's login shell does not find the working cvn in `folder`: its row becomes a warning
// whose next command is `fix`, unless an update's command is already next.
void note_login_path_missing(PrerequisiteCheck& check, const std::string& folder,
                             const std::string& fix);

// The command's answer: the ten report keys, then `ready`, the records and `reportText`.
OrderedJson prerequisite_answer(const PrerequisiteCheck& check);

OrderedJson check_prerequisites(const HostConfig& config);

}  // namespace corvane
