// What the installer says and where it puts things, where that differs between operating
// systems: one implementation per platform (platform_texts_linux.cpp, platform_texts_macos.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/environ.h"
#include "support/settings.h"

namespace corvane {

// The event line when pipx failed while it (re)created its shared virtual environment.
std::string pipx_venv_failure_line();

// The advice for an install that failed while pipx rebuilt its shared venv.
std::string shared_venv_hint(const HostConfig& config);

// How to get pipx on this machine, as a clause of a sentence.
std::string pipx_advice(const HostConfig& config);

// The folder of the private virtual environment for the CLI, in the user's data folder; nothing
// without a home folder.
std::optional<std::filesystem::path> private_venv_dir(const EnvBlock& env);

}  // namespace corvane
