/*
 * Words the pipx messages for Linux, with advice that follows the distribution's os_release, and
 * picks the private environment's folder from XDG_DATA_HOME or else the home folder.
 */
#include "environment/distro.h"
#include "environment/tool_env.h"
#include "installer/platform_texts.h"

namespace corvane {

std::string pipx_venv_failure_line() {
  return "pipx failed recreating its shared venv — falling back to pip --user";
}

std::string shared_venv_hint(const HostConfig& config) {
  return "Install failed while pipx recreated its shared venv. Repair pipx (" +
         pipx_advice(config) + ") and re-run, or install the CLI from a terminal: curl -fsSL " +
         config.settings.install_script_url() + " | bash";
}

std::string pipx_advice(const HostConfig& config) {
  return pipx_install_advice(config.layout.os_release);
}

std::optional<std::filesystem::path> private_venv_dir(const EnvBlock& env) {
  // The data folder of the XDG base directories; a relative value is to be ignored.
  if (auto data = env.get("XDG_DATA_HOME"); data && !data->empty() && data->front() == '/')
    return std::filesystem::path(*data) / "corvane/cli-venv";
  // Unset, empty and relative values all end here: with /home/u as home, XDG_DATA_HOME=data gives
  // /home/u/.local/share/corvane/cli-venv, while /data would have given /data/corvane/cli-venv
  // above.
  if (auto home = home_directory(env))
    return std::filesystem::path(*home) / ".local/share/corvane/cli-venv";
  return std::nullopt;
}

}  // namespace corvane
