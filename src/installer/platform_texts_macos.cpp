/*
 * Words the pipx messages for macOS, where the advice is built around Homebrew, and places the
 * private environment under the user's Library folder.
 */
#include "environment/tool_env.h"
#include "installer/platform_texts.h"

namespace corvane {

std::string pipx_venv_failure_line() {
  return "pipx failed recreating its shared venv (common with Homebrew python@3.14 ensurepip) — "
         "falling back to pip --user";
}

std::string shared_venv_hint(const HostConfig& config) {
  return "Install failed while pipx recreated its shared venv (often Homebrew python@3.14 "
         "ensurepip). Try `brew install python@3.12` and re-run, or install the CLI from "
         "Terminal: curl -fsSL " +
         config.settings.install_script_url() + " | bash";
}

std::string pipx_advice(const HostConfig&) {
  return "brew install pipx";
}

std::optional<std::filesystem::path> private_venv_dir(const EnvBlock& env) {
  // The path has a space in "Application Support", so it must reach a command as one argument,
  // never unquoted in a shell line.
  if (auto home = home_directory(env))
    return std::filesystem::path(*home) / "Library/Application Support/Corvane/cli-venv";
  return std::nullopt;
}

}  // namespace corvane
