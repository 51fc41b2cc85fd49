// Python distributions as their wheels' file names spell them, and the CLI's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kCliDistribution = "corvane-cli";
// Its name as its wheels spell it ("corvane_cli-0.5.0-py3-none-any.whl").
inline constexpr std::string_view kCliWheelProject = "corvane_cli";

// The version part of the name of a wheel of `project` as wheels spell it ("setuptools",
// "corvane_cli"): "setuptools-66.1.1-py3-none-any.whl" gives "66.1.1"; nothing for any other
// file.
std::optional<std::string_view> wheel_version(std::string_view file_name, std::string_view project);

// "corvane-cli==0.5.0" for a wheel of the CLI at `path`; nothing for any other file. Given to
// pipx with the wheel's folder as pip's only place to look, it names the distribution, so pipx
// need not install the wheel into a throw-away environment first to learn the name.
std::optional<std::string> pinned_requirement(std::string_view path);

}  // namespace corvane
