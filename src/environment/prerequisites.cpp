#include "environment/prerequisites.h"

#include "environment/cli_version.h"
#include "environment/python.h"
#include "support/platform.h"

namespace corvane {

OrderedJson check_prerequisites(const HostConfig& config) {
  const MachineLayout& layout = config.layout;
  OrderedJson notes = OrderedJson::array();

  PythonInfo python = find_python(layout);
  if (!python.ok) {
    notes.push_back("Python 3.11+ is required. Install from " + config.settings.python_downloads +
                    " then re-check.");
  }
  const bool pipx = detect_pipx(python.path, layout);
  if (python.ok && !pipx)
    notes.push_back("pipx not found — install will fall back to `python -m pip install --user`.");

  InstalledCli cli = probe_installed_cli(layout);
  std::optional<std::string> latest = fetch_latest_cli_version(config);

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
