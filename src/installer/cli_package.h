// The CLI as a Python distribution: the name its wheels and its metadata carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kCliDistribution = "corvane-cli";
// How its wheels' file names begin ("corvane_cli-0.5.0-py3-none-any.whl").
inline constexpr std::string_view kCliWheelPrefix = "corvane_cli-";

// "corvane-cli==0.5.0" for a wheel of the CLI at `path`; nothing for any other file. Given to
// pipx with the wheel's folder as pip's only place to look, it names the distribution, so pipx
// need not install the wheel into a throw-away environment first to learn the name.
std::optional<std::string> pinned_requirement(std::string_view path);

}  // namespace corvane
