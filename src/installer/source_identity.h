// Whether a local source is the Corvane CLI, read from its project files before any tool runs:
// a wheel's name and metadata, a source's pyproject.toml / setup.cfg / setup.py, or the cvn_cli
// package in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace corvane {

// An archive is checked once unpacked, as the folder it became.
enum class SourceForm { kWheel, kFolder };

// What a source's project files say about it.
struct SourceProject {
  bool has_build_files = false;  // pyproject.toml, setup.cfg or setup.py (a wheel: its METADATA)
  std::optional<std::string> name;
  std::optional<std::string> version;
  bool has_cli_package = false;  // a cvn_cli package with its __init__.py
  bool readable = true;          // a wheel read to its end
  // A project file that stands there as something other than a regular file (a FIFO, a folder):
  // a build would wait on it or fail, so the source is refused before any tool runs.
  std::optional<std::filesystem::path> not_regular;
};

// The project's name and version from the texts of its files (any may be empty).
SourceProject read_project_files(std::string_view pyproject, std::string_view setup_cfg,
                                 std::string_view setup_py);

// Reads the source at `path` (a wheel without unpacking it).
SourceProject read_source_project(const std::filesystem::path& path, SourceForm form);

// Success when the source at `path` is the CLI (or names no project, which its build will say
// more of); otherwise the failure to answer at once, naming the source as `shown`: "{shown} is
// not the Corvane CLI: it holds {name} {version}." (cause "source-not-cli"), "{shown} holds no
// Python project to build." ("no-project"), "{file} is not a regular file." ("source-wrong-kind").
Status check_source_is_cli(const std::filesystem::path& path, SourceForm form,
                           const std::string& shown);

}  // namespace corvane
