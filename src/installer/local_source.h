// Installing from a file the user hands over instead of the downloaded archive: a .tar.gz source
// archive, a .whl wheel, a folder of wheels (the CLI and what it needs) or a source folder.
// Nothing here uses the network.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/records.h"
#include "installer/install_context.h"
#include "installer/work_dir.h"

namespace corvane {

enum class LocalSourceKind { kArchive, kWheel, kFolder, kWheelhouse };

struct LocalSource {
  std::filesystem::path path;  // absolute
  LocalSourceKind kind;
  std::filesystem::path wheel;  // in a folder of wheels: the CLI's own, the newest there
};

// The trimmed text as an existing archive, wheel or source folder, and for a wheel or folder the
// CLI's own; otherwise the failure to answer at once, before anything else runs: its detail
// says what is wrong, its cause is one of "no-source", "source-missing", "source-unreadable",
// "source-wrong-kind", "no-project", "source-not-cli".
Expected<LocalSource> check_local_source(std::string_view text);

// The advice for a source refused by check_local_source or unpacked_local_source.
std::string local_source_hint(const Failure& refused);

struct PreparedSource {
  std::string source;  // what the installers are given
  // Folders pip is to take packages from: the folder of a wheel or of wheels.
  std::vector<std::string> find_links;
  bool needs_build = false;  // a source, not a wheel: pip builds it first
};

// A wheel or folder is installed where it is; announces it.
PreparedSource ready_local_source(const InstallContext& context, const LocalSource& local);

// Unpacks an archive into the work directory: the unpack's record.
CommandResult unpack_local_archive(const InstallContext& context, const LocalSource& local,
                                   const WorkPaths& paths);

// What an unpacked archive became, once it reads as the CLI; announces it.
Expected<PreparedSource> unpacked_local_source(const InstallContext& context,
                                               const LocalSource& local, const WorkPaths& paths);

// The advice for a failed install from a file, when no step gave one.
extern const char* const kLocalInstallFailedHint;

}  // namespace corvane
