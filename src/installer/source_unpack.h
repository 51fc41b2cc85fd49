// The install's unpack of a source archive: the install's limits and cancel, its progress in the
// Extracting band, and what the user is told when it fails.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/records.h"
#include "installer/install_context.h"
#include "installer/unpack.h"
#include "installer/work_dir.h"

namespace corvane {

// Unpacks the downloaded archive into the source directory, without its top folder when that
// folder is all there is at its top.
CommandResult unpack_archive(const InstallContext& context, const WorkPaths& paths);

// Unpacks `archive` into `dest` with the install's size and member limits and cancel; a failure
// says what was wrong with `shown` (the archive as the user knows it) and leaves `dest` empty.
CommandResult unpack_source(const InstallContext& context, const std::filesystem::path& archive,
                            const std::filesystem::path& dest, std::string_view shown,
                            UnpackOptions options);

}  // namespace corvane
