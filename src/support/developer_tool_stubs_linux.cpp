/*
 * Answers for Linux with a value-initialized DeveloperToolStubs, nothing filled in.
 */
#include "support/settings.h"

namespace corvane {

DeveloperToolStubs platform_developer_tool_stubs() {
  return {};
}

}  // namespace corvane
