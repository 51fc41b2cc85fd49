// Installing from a file the user hands over instead of the downloaded archive: a .tar.gz source
// archive, a .whl wheel, a folder of wheels (the CLI and what it needs) or a source folder.
// Nothing here uses the network.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/records.h"
#include "installer/download.h"
#include "installer/install_context.h"

namespace corvane {

enum class LocalSourceKind { kArchive, kWheel, kFolder, kWheelhouse };

struct LocalSource {
  std::filesystem::path path;  // absolute
  LocalSourceKind kind;
  std::filesystem::path wheel;  // in a folder of wheels: the CLI's own, the newest there
};

// The trimmed text as an existing archive, wheel or source folder; otherwise the failure to
// answer at once, before anything else runs.
std::variant<LocalSource, CommandResult> check_local_source(std::string_view text);

struct PreparedSource {
  CommandResult result;  // ok, or the failure that ends the install
  std::string source;    // what the installers are given
  std::string log;       // output of the unpack run, for the install log
  // Folders pip is to take packages from: the folder of a wheel or of wheels.
  std::vector<std::string> find_links;
  bool needs_build = false;  // a source, not a wheel: pip builds it first
};

// Unpacks an archive into the work directory; a wheel or folder is installed where it is.
PreparedSource prepare_local_source(const InstallContext& context, const LocalSource& local,
                                    const WorkPaths& paths);

// The advice for a failed install from a file, when no step gave one.
extern const char* const kLocalInstallFailedHint;

}  // namespace corvane
