#include "environment/python.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "environment/developer_tools.h"
#include "environment/tool_env.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kVersionPrefix = "Python ";

// A whole unsigned 32-bit decimal: digits only after one optional '+', nothing else.
std::optional<uint32_t> read_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+')
    piece.remove_prefix(1);
  if (piece.empty())
    return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size())
    return std::nullopt;
  return value;
}

bool qualifies(std::pair<uint32_t, uint32_t> version) {
  return version.first > 3 || (version.first == 3 && version.second >= 11);
}

// The candidate's interpreter path: the file itself for an absolute candidate, else the lookup.
std::optional<std::string> interpreter_path(const std::string& candidate,
                                            const MachineLayout& layout) {
  if (starts_with(candidate, "/")) {
    if (!is_regular_file_at(candidate))
      return std::nullopt;
    return candidate;
  }
  return find_on_path(candidate, layout);
}

std::string version_text(const std::string& candidate, const std::string& path,
                         const MachineLayout& layout) {
  // The Windows launcher needs to be told which major version to run.
  CommandResult run = candidate == "py" ? run_captured("py", {"-3", "--version"}, layout)
                                        : run_captured(path, {"--version"}, layout);
  return run.stdout_text.empty() ? run.stderr_text : run.stdout_text;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> read_python_version(std::string_view text) {
  if (!starts_with(text, kVersionPrefix))
    return std::nullopt;
  std::string_view rest = text.substr(kVersionPrefix.size());
  size_t first_dot = rest.find('.');
  if (first_dot == std::string_view::npos)
    return std::nullopt;
  std::string_view minor_piece = rest.substr(first_dot + 1);
  minor_piece = minor_piece.substr(0, minor_piece.find('.'));
  auto major = read_u32(rest.substr(0, first_dot));
  auto minor = read_u32(minor_piece);
  if (!major || !minor)
    return std::nullopt;
  return std::pair{*major, *minor};
}

PythonInfo find_python(const MachineLayout& layout) {
  std::optional<PythonInfo> fallback;
  for (const auto& candidate : layout.python_candidates) {
    auto path = interpreter_path(candidate, layout);
    if (!path || is_inactive_developer_tool_stub(*path, layout))
      continue;
    std::string version = version_text(candidate, *path, layout);
    auto parsed = read_python_version(version);
    if (!parsed || !qualifies(*parsed))
      continue;
    PythonInfo found{*path, version, true};
    // An interpreter that cannot make virtual environments is only a last resort.
    if (run_captured(*path, {"-c", "import ensurepip, venv"}, layout).ok)
      return found;
    if (!fallback)
      fallback = std::move(found);
  }
  return fallback.value_or(PythonInfo{});
}

std::string home_relative(std::string_view path, const std::optional<std::string>& home) {
  if (home && !home->empty()) {
    std::string_view base = *home;
    while (base.size() > 1 && base.back() == '/')
      base.remove_suffix(1);
    if (path == base)
      return "~";
    if (path.starts_with(base) && path.size() > base.size() && path[base.size()] == '/')
      return "~" + std::string(path.substr(base.size()));
  }
  return std::string(path);
}

std::string user_script_dir(const std::string& python, const MachineLayout& layout) {
  constexpr const char* kProgram =
      "import sysconfig; print(sysconfig.get_path('scripts', "
      "sysconfig.get_preferred_scheme('user')))";
  CommandResult run = run_captured(python, {"-c", kProgram}, layout);
  const std::string& dir = run.stdout_text;
  if (!run.ok || !starts_with(dir, "/") || contains(dir, "\n"))
    return "~/.local/bin";
  return home_relative(dir, home_directory(EnvBlock::current()));
}

bool detect_pipx(const std::optional<std::string>& python_path, const MachineLayout& layout) {
  if (find_on_path("pipx", layout))
    return true;
  if (!python_path)
    return false;
  return run_captured(*python_path, {"-m", "pipx", "--version"}, layout).ok;
}

}  // namespace corvane
