// Finding a Python 3.11+ interpreter and telling whether pipx can be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vector>

#include "core/expected.h"
#include "environment/discovery_record.h"
#include "environment/tool_env.h"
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
// Candidates are probed a few at a time; the answer is the one the walk in list order gives.
// `records` (when given) receives every candidate the walk considered, in list order, up to the
// deciding one.
PythonInfo find_python(const ToolEnv& env, std::vector<PythonCandidateRecord>* records = nullptr);

// The same answer from probing one candidate after the other, in list order.
PythonInfo find_python_in_order(const ToolEnv& env,
                                std::vector<PythonCandidateRecord>* records = nullptr);
// Where `python -m pip install --user` puts scripts, as the interpreter itself says (a python.org
// framework build on macOS uses ~/Library/Python/3.X/bin), written from the home folder ("~/...")
// when it lies there. ~/.local/bin, the usual folder, when the interpreter does not tell.
std::string user_script_dir(const std::string& python, const ToolEnv& env);

// `path` with a leading home folder written as "~".
std::string home_relative(std::string_view path, const std::optional<std::string>& home);

// pipx on the augmented search path, or usable as the interpreter's module.
bool detect_pipx(const std::optional<std::string>& python_path, const ToolEnv& env);
bool pipx_module_works(const std::string& python_path, const ToolEnv& env);
// The module probe itself: `python -m pipx --version`; its version text, or how it failed (see
// probe_failure).
Expected<std::string> pipx_module_probe(const std::string& python_path, const ToolEnv& env);

// Whether the interpreter's standard library carries the EXTERNALLY-MANAGED marker, which makes
// its pip refuse to install outside a virtual environment. One probe of the interpreter.
bool is_externally_managed(const std::string& python_path, const ToolEnv& env);

}  // namespace corvane
