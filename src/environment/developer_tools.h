// The developer-tool stubs a lookup must not run: started while the tools are missing, they open
// the system's "install developer tools" dialog instead of answering.
#pragma once

#include <string>

#include "support/settings.h"

namespace corvane {

// Whether `path` (as it would be started) is one of the layout's stubs while its probe says the
// tools are missing. The probe runs at most once per command call.
bool is_inactive_developer_tool_stub(const std::string& path, const MachineLayout& layout);

}  // namespace corvane
