/*
 * Decides which program and leading arguments start the CLI. A source checkout wins over an
 * installed `cvn`, and inside a checkout its own virtual environment wins over a Python found
 * elsewhere.
 */
#include "environment/cli_location.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "environment/python.h"
#include "environment/tool_env.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The file tested is the one `python -m cvn_cli` runs.
bool is_source_checkout(const fs::path& root) {
  return is_regular_file_at(root / "src/cvn_cli/__main__.py");
}

std::optional<fs::path> source_root(const Settings& settings) {
  std::vector<fs::path> candidates;
  if (const char* named = std::getenv("CVN_CLI_SRC"); named && is_valid_utf8(named))
    candidates.emplace_back(named);
  if (trusted_dev_checkout(settings.dev_checkout, geteuid()))
    candidates.emplace_back(settings.dev_checkout);
  // The first candidate that is a checkout wins, so a CVN_CLI_SRC naming some other folder falls
  // through to the development checkout.
  for (const auto& candidate : candidates) {
    if (!is_source_checkout(candidate))
      continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    // If the path cannot be resolved, it is used as it was given.
    return ec ? candidate : canonical;
  }
  return std::nullopt;
}

std::optional<CliInvocation> from_checkout(const fs::path& root, const ToolEnv& env) {
  const std::string source_dir = root.string();
  if (fs::path cvn = root / ".venv/bin/cvn"; is_regular_file_at(cvn))
    return CliInvocation{cvn.string(), {}, source_dir};
  if (fs::path python = root / ".venv/bin/python"; is_regular_file_at(python))
    return CliInvocation{python.string(), {"-m", "cvn_cli"}, source_dir};
  if (PythonInfo info = find_python(env); info.ok)
    return CliInvocation{info.path.value_or("python3"), {"-m", "cvn_cli"}, source_dir};
  return std::nullopt;
}

}  // namespace

std::optional<CliInvocation> locate_cli(const HostConfig& config, const ToolEnv& env) {
  // A checkout that offers neither a virtual environment nor a usable Python does not end the
  // search: `cvn` on the search path is still tried.
  if (auto root = source_root(config.settings)) {
    if (auto invocation = from_checkout(*root, env))
      return invocation;
  }
  if (auto cvn = env.find_program("cvn"))
    return CliInvocation{*cvn, {}, std::nullopt};
  return std::nullopt;
}

CommandResult cli_not_found_result() {
  return CommandResult::failure(
      "`cvn` not found. Install the CLI first, or keep corvane-cli next to this app.",
      "Use the Install CLI step, then retry.");
}

}  // namespace corvane
