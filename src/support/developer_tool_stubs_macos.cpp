/*
 * Answers for macOS by passing on what macos_developer_tool_stubs() returns.
 */
#include "support/settings.h"

namespace corvane {

DeveloperToolStubs platform_developer_tool_stubs() {
  return macos_developer_tool_stubs();
}

}  // namespace corvane
