// The stand-in CLI of tests/fixtures/cvn_cli as the tests hand it to the installer: a source
// tree of a chosen version, and that tree packed as GitHub packs a branch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// The source tree copied to `dest`, with `version` in place of 0.5.0 and
// the extra `dependencies` written into its pyproject.toml.
void copy_cli_source(const std::filesystem::path& dest, const std::string& version = "0.5.0",
                     const std::vector<std::string>& dependencies = {});

// `tree` as a .tar.gz whose one top folder is `top`; empty when tar fails.
std::string pack_as_github_archive(const std::filesystem::path& tree, const std::string& top);

}  // namespace corvane::testing
