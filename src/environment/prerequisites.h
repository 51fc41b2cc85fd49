// The prerequisite report: Python, pipx, the installed and the latest CLI.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "environment/discovery_record.h"
#include "environment/python.h"
#include "support/settings.h"

namespace corvane {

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

  std::vector<PythonCandidateRecord> python_candidates;
  PipxRecord pipx_record;
  CliRecord cli_record;

  // Python 3.11+ usable and the current cvn installed (current as far as is known: an unknown
  // latest version does not make an installed cvn stale).
  bool ready() const;
};

// Probes the machine. Without `keep_records` the records stay empty (the same probes: the
// records cost no child process, only the little work of keeping what the probes answered).
PrerequisiteCheck run_prerequisite_check(const HostConfig& config, bool keep_records = true);

// The command's answer: the ten report keys, then `ready`, the records and `reportText`.
OrderedJson prerequisite_answer(const PrerequisiteCheck& check);

OrderedJson check_prerequisites(const HostConfig& config);

}  // namespace corvane
