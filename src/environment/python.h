// Finding a Python 3.11+ interpreter and telling whether pipx can be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/settings.h"

namespace corvane {

struct PythonInfo {
  std::optional<std::string> path;
  std::optional<std::string> version;
  bool ok = false;
};

// (major, minor) of a version text such as "Python 3.11.0rc1"; nothing when it is not of that form.
std::optional<std::pair<uint32_t, uint32_t>> read_python_version(std::string_view text);

// The first qualifying candidate that can create virtual environments, else the first qualifying.
PythonInfo find_python(const MachineLayout& layout);

// Where `python -m pip install --user` puts scripts, as the interpreter itself says (a python.org
// framework build on macOS uses ~/Library/Python/3.X/bin), written from the home folder ("~/...")
// when it lies there. ~/.local/bin, the usual folder, when the interpreter does not tell.
std::string user_script_dir(const std::string& python, const MachineLayout& layout);

// `path` with a leading home folder written as "~".
std::string home_relative(std::string_view path, const std::optional<std::string>& home);

// pipx on the augmented search path, or usable as the interpreter's module.
bool detect_pipx(const std::optional<std::string>& python_path, const MachineLayout& layout);

}  // namespace corvane
