// Removing what the wizard put on the machine, and nothing else: pipx's corvane-cli when pipx
// installed it, the private virtual environment and its ~/.local/bin/cvn link, and the PATH
// blocks marked "# Added by Corvane Setup". A `cvn` or a file the wizard did not make stays.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "installer/install_cancel.h"
#include "support/settings.h"

namespace corvane {

// What uninstall_cli would remove now, in words ("the link ~/.local/bin/cvn"); empty when none
// of it is there.
std::vector<std::string> uninstall_plan(const HostConfig& config);

struct UninstallResult {
  CommandResult result;
  std::vector<std::string> removed;  // in the plan's words

  OrderedJson to_json() const;  // the CommandResult's keys and `removed`
};

UninstallResult uninstall_cli(const HostConfig& config);

// The page's uninstall_cli command: the removal above, never beside an install (which would put
// back what it removes) or another removal.
UninstallResult uninstall_cli_command(const HostConfig& config, InstallControl& installs);

}  // namespace corvane
