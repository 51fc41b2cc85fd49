#include "environment/prerequisites.h"

#include <optional>
#include <string>
#include <vector>

#include "environment/cli_version.h"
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

}  // namespace

OrderedJson check_prerequisites(const HostConfig& config) {
  const ToolEnv env(config);
  // Each probe keeps its own notes, so that they are reported in a fixed order.
  ProbeNotes python_notes, pipx_notes, cli_notes, latest_notes;

  std::optional<std::string> latest;
  InstalledCli cli;
  bool pipx = false;
  bool managed = false;
  PythonInfo python;
  {
    // Probes that need nothing from each other overlap their waits; the download, the slowest,
    // starts first.
    ThreadKeeper latest_job, cli_job, pipx_job;
    latest_job.start_or_run(
        [&] { latest = fetch_latest_cli_version(config.settings, env.noting_to(latest_notes)); });
    cli_job.start_or_run([&] { cli = probe_installed_cli(env.noting_to(cli_notes)); });
    pipx_job.start_or_run(
        [&] { pipx = find_on_path("pipx", env.noting_to(pipx_notes)).has_value(); });
    python = find_python(env.noting_to(python_notes));
    pipx_job.join_all();
    if (!pipx && python.path)
      pipx = pipx_module_works(*python.path, env.noting_to(pipx_notes));
    // Only the chosen interpreter, and only when its marker changes the advice.
    if (python.ok && !pipx)
      managed = is_externally_managed(*python.path, env.noting_to(python_notes));
  }

  OrderedJson notes = OrderedJson::array();
  if (!python.ok) {
    notes.push_back("Python 3.11+ is required. Install from " + config.settings.python_downloads +
                    " then re-check.");
  }
  if (python.ok && !pipx)
    notes.push_back(managed ? kManagedNote : kNoPipxNote);
  for (ProbeNotes* late : {&python_notes, &pipx_notes, &cli_notes, &latest_notes}) {
    for (auto& note : late->take())
      notes.push_back(std::move(note));
  }

  OrderedJson report = OrderedJson::object();
  report["platform"] = platform_name();
  report["pythonPath"] = optional_text(python.path);
  report["pythonVersion"] = optional_text(python.version);
  report["pythonOk"] = python.ok;
  report["pipxAvailable"] = pipx;
  report["cvnPath"] = optional_text(cli.path);
  report["cvnVersion"] = optional_text(cli.version);
  report["cvnLatestVersion"] = optional_text(latest);
  report["cvnUpdateAvailable"] = update_available(cli.path, cli.version, latest);
  report["notes"] = std::move(notes);
  return report;
}

}  // namespace corvane
