// Ending the tools that commands started, so they do not outlive the app.
#pragma once

#include <chrono>

namespace corvane {

// Sends SIGTERM to every process group led by a child of this process: the children that
// commands start lead groups of their own, so the tools they started go too. A child in the
// app's own group (an opener, and the browser or file manager it may have become) is left
// alone. Waits up to `grace` for those groups to end, then sends SIGKILL to what is left.
// Returns how many groups were signalled.
int end_child_process_groups(std::chrono::milliseconds grace);

}  // namespace corvane
