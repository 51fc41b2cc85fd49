#include "environment/prerequisites.h"

#include <optional>
#include <string>
#include <vector>

#include "environment/cli_version.h"
#include "environment/installed_cli.h"
#include "environment/platform_advice.h"
#include "environment/prerequisite_report_text.h"
#include "environment/python.h"
#include "environment/tool_env.h"
#include "support/platform.h"
#include "support/thread_keeper.h"

namespace corvane {
namespace {

constexpr const char* kNoPipxNote =
    "pipx not found — install will fall back to `python -m pip install --user`.";
constexpr const char* kManagedNote =
    "pipx not found and this Python is externally managed — install will use a private virtual "
    "environment.";

// `module` is nothing when the module was not asked (pipx on the path, or no Python).
PipxRecord pipx_record(const std::optional<std::string>& on_path, const PythonInfo& python,
                       const std::optional<Expected<std::string>>& module,
                       std::chrono::milliseconds limit) {
  PipxRecord record;
  record.path = on_path;
  if (on_path) {
    record.verdict = "on the search path";
    return record;
  }
  if (module) {
    record.module_of = python.path;
    record.module_works = module->has_value();
    if (record.module_works) {
      record.verdict = "module of the chosen Python";
      return record;
    }
    record.failure = module->error();
  }
  const bool timed_out = record.failure && record.failure->is(FailureKind::kTimeLimit);
  record.verdict = timed_out ? verdict_no_answer(limit) : std::string("not found");
  return record;
}

constexpr const char* kInstallNext = "corvane-setup --install";
constexpr const char* kRepairNext = "corvane-setup --repair";

CliRecord cli_record(const InstalledCli& cli, const LatestCli& latest, bool update) {
  CliRecord record;
  record.state = cli.state();
  record.broken = cli.broken;
  record.path = cli.path;
  if (cli.path)
    record.resolved_path = link_target(*cli.path);
  record.version = cli.version;
  record.failure = cli.failure;
  record.latest_version = latest.version;
  record.latest_source = latest.source;
  record.latest_unknown = latest.unknown;
  if (!cli.path) {
    record.verdict = "not installed";
  } else if (cli.broken) {
    record.verdict = "installed but does not run";
  } else if (update) {
    record.verdict = "update available";
  } else if (!latest.version) {
    record.verdict = "installed; latest version unknown";
  } else {
    record.verdict = "up to date";
  }
  return record;
}

// What Install CLI will use, as the install's own strategy order chooses it.
void choose_route(PipxRecord& record, const PythonInfo& python, bool managed) {
  if (record.path) {
    record.install_with = "pipx";
    record.install_with_text = "pipx";
  } else if (record.module_works) {
    record.install_with = "pipx-module";
    record.install_with_text = python.path.value_or("python3") + " -m pipx";
  } else if (managed) {
    record.install_with = "private-venv";
    record.install_with_text = "a private virtual environment";
  } else {
    record.install_with = "pip-user";
    record.install_with_text = "pip --user";
  }
}

std::vector<CheckRow> check_rows(const PrerequisiteCheck& check, const MachineLayout& layout,
                                 const std::string& python_downloads) {
  std::vector<CheckRow> rows;
  CheckRow python{"python", RowLevel::kOk, std::nullopt};
  if (!check.python.ok) {
    python.level = RowLevel::kBroken;
    python.next = python_install_next(layout).value_or(python_downloads);
  }
  rows.push_back(std::move(python));
  CheckRow pipx{"pipx", RowLevel::kOk, std::nullopt};
  if (!check.pipx) {
    // The install does without it, by pip --user or a private environment.
    pipx.level = RowLevel::kWarning;
    pipx.next = pipx_install_next(layout).value_or("python3 -m pip install --user pipx");
  }
  rows.push_back(std::move(pipx));
  CheckRow cvn{"cvn", RowLevel::kOk, std::nullopt};
  switch (check.cvn_state) {
    case CliState::kAbsent:
      cvn.level = RowLevel::kBroken;
      cvn.next = kInstallNext;
      break;
    case CliState::kBroken:
      cvn.level = RowLevel::kBroken;
      cvn.next = kRepairNext;
      break;
    case CliState::kInstalled:
      if (check.update_available) {
        cvn.level = RowLevel::kWarning;
        cvn.next = kInstallNext;
      }
      break;
  }
  rows.push_back(std::move(cvn));
  return rows;
}

const char* level_name(RowLevel level) {
  switch (level) {
    case RowLevel::kWarning:
      return "warning";
    case RowLevel::kBroken:
      return "broken";
    case RowLevel::kOk:
      break;
  }
  return "ok";
}

}  // namespace

OrderedJson CheckRow::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["row"] = row;
  j["level"] = level_name(level);
  j["next"] = optional_text(next);
  return j;
}

bool PrerequisiteCheck::ready() const {
  return python.ok && cvn_state == CliState::kInstalled;
}

PrerequisiteCheck run_prerequisite_check(const HostConfig& config, bool keep_records) {
  const ToolEnv env(config);
  const auto limit = env.probe_time_limit();
  // Each probe keeps its own notes, so that they are reported in a fixed order.
  ProbeNotes python_notes, pipx_notes, cli_notes, latest_notes;

  LatestCli latest;
  InstalledCli cli;
  std::optional<std::string> pipx_path;
  std::optional<Expected<std::string>> pipx_module;
  bool managed = false;
  PrerequisiteCheck check;
  {
    // Probes that need nothing from each other overlap their waits; the download, the slowest,
    // starts first.
    ThreadKeeper latest_job, cli_job;
    latest_job.start_or_run(
        [&] { latest = fetch_latest_cli(config.settings, env.noting_to(latest_notes)); });
    cli_job.start_or_run([&] { cli = probe_installed_cli(env.noting_to(cli_notes)); });
    // In-process: no child to wait for.
    pipx_path = env.find_program("pipx");
    check.python =
        find_python(env.noting_to(python_notes), keep_records ? &check.python_candidates : nullptr);
    check.pipx = pipx_path.has_value();
    if (!check.pipx && check.python.path) {
      pipx_module = pipx_module_probe(*check.python.path, env.noting_to(pipx_notes));
      check.pipx = pipx_module->has_value();
    }
    // Only the chosen interpreter, and only when its marker changes the advice.
    if (check.python.ok && !check.pipx)
      managed = is_externally_managed(*check.python.path, env.noting_to(python_notes));
  }

  if (!check.python.ok) {
    if (auto command = python_install_next(config.layout)) {
      check.notes.push_back("Python 3.11+ is required. Install it with `" + *command +
                            "`, then re-check.");
    } else {
      check.notes.push_back("Python 3.11+ is required. Install from " +
                            config.settings.python_downloads + " then re-check.");
    }
  }
  if (check.python.ok && !check.pipx)
    check.notes.push_back(managed ? kManagedNote : kNoPipxNote);
  for (ProbeNotes* late : {&python_notes, &pipx_notes, &cli_notes, &latest_notes}) {
    for (auto& note : late->take())
      check.notes.push_back(std::move(note));
  }

  check.platform = platform_name();
  check.cvn_path = cli.path;
  check.cvn_state = cli.state();
  check.cvn_version = cli.version;
  check.cvn_latest = latest.version;
  check.update_available = update_available(cli.path, cli.version, latest.version);
  if (keep_records) {
    if (managed) {
      for (auto& record : check.python_candidates) {
        if (record.chosen)
          record.verdict = CandidateVerdict::kManaged;
      }
    }
    check.pipx_record = pipx_record(pipx_path, check.python, pipx_module, limit);
    choose_route(check.pipx_record, check.python, managed);
    check.cli_record = cli_record(cli, latest, check.update_available);
  }
  check.rows = check_rows(check, config.layout, config.settings.python_downloads);
  return check;
}

void note_login_path_missing(PrerequisiteCheck& check, const std::string& folder,
                             const std::string& fix) {
  if (check.cvn_state != CliState::kInstalled)
    return;
  check.cvn_folder_off_login_path = folder;
  for (auto& row : check.rows) {
    if (row.row == "cvn" && row.level == RowLevel::kOk) {
      row.level = RowLevel::kWarning;
      row.next = fix;
    }
  }
}

OrderedJson prerequisite_answer(const PrerequisiteCheck& check) {
  OrderedJson report = OrderedJson::object();
  report["platform"] = check.platform;
  report["pythonPath"] = optional_text(check.python.path);
  report["pythonVersion"] = optional_text(check.python.version);
  report["pythonOk"] = check.python.ok;
  report["pipxAvailable"] = check.pipx;
  report["cvnPath"] = optional_text(check.cvn_path);
  report["cvnVersion"] = optional_text(check.cvn_version);
  report["cvnLatestVersion"] = optional_text(check.cvn_latest);
  report["cvnUpdateAvailable"] = check.update_available;
  report["notes"] = check.notes;
  report["ready"] = check.ready();
  OrderedJson candidates = OrderedJson::array();
  for (const auto& record : check.python_candidates)
    candidates.push_back(record.to_json());
  report["pythonCandidates"] = std::move(candidates);
  report["pipxDetails"] = check.pipx_record.to_json();
  report["cvnDetails"] = check.cli_record.to_json();
  OrderedJson rows = OrderedJson::array();
  for (const auto& row : check.rows)
    rows.push_back(row.to_json());
  report["rows"] = std::move(rows);
  report["reportText"] = prerequisite_report_text(check);
  return report;
}

OrderedJson check_prerequisites(const HostConfig& config) {
  // Leaves keep_records at its default of true, which the details and the report text need.
  return prerequisite_answer(run_prerequisite_check(config));
}

}  // namespace corvane
