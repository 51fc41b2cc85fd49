// Installing the CLI into a private virtual environment of the wizard's own, for interpreters
// that are externally managed (their pip refuses to install outside a virtual environment) on
// machines without pipx.
#pragma once

#include <string>
#include <string_view>

#include "installer/install_context.h"
#include "installer/install_result.h"

namespace corvane {

// pip's refusal to install into an externally managed interpreter.
bool is_externally_managed_refusal(std::string_view output);

// Creates the environment (or reuses it for an upgrade), installs `source` into it with its own
// pip, and links ~/.local/bin/cvn to the environment's cvn. A ~/.local/bin/cvn that is not that
// link is never replaced.
InstallResult install_into_private_venv(const InstallContext& context, const std::string& python,
                                        const std::string& source);

}  // namespace corvane
