// The commands this platform's users run to get what the check found missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/settings.h"

namespace corvane {

// The package command that installs Python 3.11+ with its venv module; nothing when this
// machine's package manager is unknown (the advice is then the python.org page).
std::optional<std::string> python_install_next(const MachineLayout& layout);

// The command that installs pipx; nothing when unknown.
std::optional<std::string> pipx_install_next(const MachineLayout& layout);

// Whether a candidate path is worth naming here: Homebrew's folders only where Homebrew lives.
bool candidate_belongs_here(std::string_view path);

}  // namespace corvane
