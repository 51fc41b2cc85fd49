// The prerequisite check as plain text: what `--check` prints and what the page's Copy puts on
// the clipboard (the answer carries it, so both show the same text).
#pragma once

#include <string>

#include "environment/prerequisites.h"

namespace corvane {

// One line per row (Python 3.11+, pipx, cvn) marked ✓ or ✗, under each the records as indented
// lines, then the notes and whether the machine is ready. Ends with a line feed.
std::string prerequisite_report_text(const PrerequisiteCheck& check);

}  // namespace corvane
