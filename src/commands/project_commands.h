// The bodies of the project commands the page calls: init, gathering and opening the folder.
#pragma once

#include <optional>
#include <string>

#include "core/records.h"
#include "support/settings.h"

namespace corvane {

CommandResult init_project(const HostConfig& config, const std::string& path,
                           const std::string& name, bool force);

ExtractResult gather_extract(const HostConfig& config, const std::string& path,
                             const std::string& requirements, bool stub);
CommandResult gather_apply(const HostConfig& config, const std::string& path, bool force);
std::optional<Json> gather_saved_outline(const std::string& path);

CommandResult open_folder(const HostConfig& config, const std::string& path);

AppLinks app_links(const Settings& settings);

}  // namespace corvane
