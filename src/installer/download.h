// Fetching the CLI's source: the private work directory, the archive download with curl or
// Python, and the unpack.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/records.h"
#include "environment/network_cause.h"
#include "installer/install_context.h"
#include "installer/unpack.h"

namespace corvane {

struct WorkPaths {
  std::filesystem::path dir;      // corvane-cli-install in the system temporary directory
  std::filesystem::path archive;  // the downloaded tar.gz
  std::filesystem::path source;   // the unpacked repository

  static WorkPaths under(const std::filesystem::path& temp_dir);
};

// Creates `dir` with mode 0700 (unless something is already there) and then accepts it only as a
// real directory of this user that no one else may enter. Answers the problem, or nothing.
std::optional<std::string> make_private_dir(const std::filesystem::path& dir);

struct PreparedWorkDir {
  CommandResult result;  // ok, or why the install must not go on
  WorkPaths paths;
};

// Clears the work directory of an earlier install (a link there is removed, not followed) and
// creates it again, private to this user, with an empty source directory inside.
PreparedWorkDir prepare_work_dir();

struct DownloadOutcome {
  CommandResult result;  // the last download run; only its stdout goes on
  bool succeeded = false;
  NetworkFailure failure;  // why it failed, where the tool's end and words tell
};

// Announces the archive address and downloads it with curl, else (curl missing, or failing in a
// way that says nothing about the network) with `python`. Every run has an end: curl's and the
// Python program's own limits, and a deadline over both.
DownloadOutcome download_archive(const InstallContext& context, const WorkPaths& paths,
                                 const std::string& python);

// Unpacks the archive's top-level folder into the source directory.
CommandResult unpack_archive(const InstallContext& context, const WorkPaths& paths);

// Unpacks `archive` into `dest` with the install's size limit and cancel; a failure says what was
// wrong with `shown` (the archive as the user knows it) and leaves `dest` empty.
CommandResult unpack_source(const InstallContext& context, const std::filesystem::path& archive,
                            const std::filesystem::path& dest, std::string_view shown,
                            UnpackOptions options);

}  // namespace corvane
