// The download of the CLI's source archive into the work folder, with curl or else Python.
#pragma once

#include <string>

#include "core/records.h"
#include "environment/network_cause.h"
#include "installer/install_context.h"
#include "installer/work_dir.h"

namespace corvane {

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

}  // namespace corvane
