// The project folder as the commands use it: typed by hand, so `~` may stand for the home folder,
// and only a full path counts (a relative one would land wherever the app was started, and one
// starting with "-" would reach the CLI as an option).
#pragma once

#include <optional>
#include <string>

#include "support/environ.h"

namespace corvane {

inline constexpr const char* kNotFullPath =
    "Enter the full path of the project folder (it starts with /), or choose one with Browse.";

// `trimmed` with a leading "~" or "~/" expanded to the home folder of `env`; nothing unless the
// result is an absolute path.
std::optional<std::string> absolute_project_path(const std::string& trimmed,
                                                 const EnvBlock& env = EnvBlock::current());

}  // namespace corvane
