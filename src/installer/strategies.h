// Installing the CLI package from a source (pipx, the interpreter's pipx module, pip --user) and
// closing the install with the `cvn --version` check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "installer/install_context.h"

namespace corvane {

// pipx, else `python -m pipx`, each falling back to pip --user; the last attempt's result, with
// the output of a failed pipx attempt in front of pip's. `pipx_spec`, when given, is what pipx
// is handed in place of `source` (a requirement pip finds in its local folders).
CommandResult install_package(const InstallContext& context, const std::string& python,
                              const std::string& source,
                              const std::optional<std::string>& pipx_spec = std::nullopt);

CommandResult install_with_pip_user(const InstallContext& context, const std::string& python,
                                    const std::string& source);

// The build's own first error line when `output` shows a source that cannot be built (a broken
// pyproject.toml, no build files): every strategy would fail on it the same way.
std::optional<std::string> source_build_failure(std::string_view output);

// Whether `text` shows pipx failing while it (re)creates its shared virtual environment.
bool is_pipx_venv_failure(std::string_view text);

// Sends the install's last event ("Failed" or "Installed") and answers the command's result.
CommandResult verify_install(const InstallContext& context, CommandResult installed);

}  // namespace corvane
