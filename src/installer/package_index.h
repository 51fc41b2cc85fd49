// Whether pip can reach its package index, asked once before an install that pip would otherwise
// spend its retries on, and how pip is kept off the network when it cannot: packages then come
// from local folders only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "environment/network_cause.h"
#include "installer/install_context.h"

namespace corvane {

struct IndexCheck {
  bool reachable = true;
  NetworkFailure failure;  // why it is not
  std::string index;       // the index that was asked
};

// One quick request with `python` (so through the proxy settings pip sees) to the index pip
// uses: PIP_INDEX_URL, else the setting. A server that answers at all, even with an error or an
// untrusted certificate, counts as reachable: pip then tells its own trouble.
IndexCheck check_package_index(const InstallContext& context, const std::string& python);

// What pip is to look in: `dirs` as file addresses, then what `env` already has in
// PIP_FIND_LINKS.
std::vector<std::string> find_links(const std::vector<std::string>& dirs, const EnvBlock& env);
// The same as the value of PIP_FIND_LINKS.
std::string find_links_value(const std::vector<std::string>& dirs, const EnvBlock& env);

// The variables that make pip (pipx's pip too) ask no index and take packages from
// `find_links` (and what `env` already names) only.
std::vector<std::pair<std::string, std::string>> offline_pip_variables(
    const std::vector<std::string>& find_links, const EnvBlock& env);

// The folders of `dirs` that hold wheels of a build backend for a setuptools project (setuptools
// 61 or later, and wheel where that setuptools still needs it), so a source can be built with
// no network.
std::vector<std::string> offline_build_backend_dirs(const std::vector<std::string>& dirs);

// What pip's output says is missing when it found no index: the requirement it could not find.
std::string missing_offline_requirement(std::string_view output);

}  // namespace corvane
