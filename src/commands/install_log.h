// The read_install_log command: lets the page show an install's transcript.
#pragma once

#include <string>

#include "core/records.h"

namespace corvane {

// The whole text of a transcript, which must be one of the transcripts in the user's transcript
// folder (installer/transcript.h); no other file is read.
CommandResult read_install_log(const std::string& path);

}  // namespace corvane
