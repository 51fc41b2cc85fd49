// Installing the CLI package from a source (pipx, the interpreter's pipx module, pip --user) and
// closing the install with the `cvn --version` check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/install_context.h"
#include "installer/install_result.h"
#include "installer/streamed_run.h"

namespace corvane {

// pipx, else `python -m pipx`, each falling back to pip --user; the last attempt's record, with
// the output of a failed pipx attempt in front of pip's. `pipx_spec`, when given, is what pipx
// is handed in place of `source` (a requirement pip finds in its local folders). A cancel ends
// it with a kCancelled failure and starts no further attempt.
InstallResult install_package(const InstallContext& context, const std::string& python,
                              const std::string& source,
                              const std::optional<std::string>& pipx_spec = std::nullopt);

InstallResult install_with_pip_user(const InstallContext& context, const std::string& python,
                                    const std::string& source);

// How a tool run that did not succeed failed, with `cause`: it could not be started or waited
// for (its record then holds its own advice), a signal ended it, or it exited non-zero.
Failure tool_failure(const StreamedRun& run, std::string cause);

// Whether the failure is a tool's plain failure that brought no advice of its own, so that the
// install's general advice is to be given.
bool is_plain_tool_failure(const Failure& failure);

// The build's own first error line when `output` shows a source that cannot be built (a broken
// pyproject.toml, no build files): every strategy would fail on it the same way.
std::optional<std::string> source_build_failure(std::string_view output);

// The failure for a source that cannot be built (cause "build-failed"), with the build's line
// as the record's stderr and the advice; nothing when `record` does not show one.
std::optional<InstallResult> stopped_on_source(CommandResult record);

// The failure for a tool run whose output tells a network cause, with what happened and what to
// do; nothing when it tells none.
std::optional<InstallResult> stopped_on_network(CommandResult record);

// Whether `text` shows pipx failing while it (re)creates its shared virtual environment.
bool is_pipx_venv_failure(std::string_view text);

// The advice for an install whose last tool failed plainly.
extern const char* const kGenericInstallHint;

// Sends the install's last event ("Failed" or "Installed") and answers the command's result. A
// plain tool failure gets the shared-venv advice when its output shows pipx failing on its
// shared venv, else `plain_failure_hint`.
InstallResult verify_install(const InstallContext& context, InstallResult installed,
                             std::string_view plain_failure_hint = kGenericInstallHint);

}  // namespace corvane
