// What the process sets up before anything else runs.
#pragma once

namespace corvane {

// Reopens closed standard streams on /dev/null (so no later file lands on fd 0-2 by accident)
// and ignores SIGPIPE (a write to an exited child's pipe then fails instead of ending the
// process; children get the default back when they start).
void prepare_process();

// Flushes standard I/O and ends the process at once, without running destructors.
[[noreturn]] void exit_now(int status);

}  // namespace corvane
