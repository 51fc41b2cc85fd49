/*
 * Tells whether a path is a listed stub whose tools are missing, starting the probe only after the
 * path matches the list exactly.
 */
#include "environment/developer_tools.h"

#include <algorithm>

#include "support/process.h"

namespace corvane {
namespace {

bool developer_tools_installed(const DeveloperToolStubs& stubs) {
  // Qualified because the local `run` already hides the function here.
  RunOutcome run = corvane::run(Command{stubs.probe, {"-p"}});
  return run.state == RunOutcome::State::Exited && run.status.success();
}

}  // namespace

bool is_inactive_developer_tool_stub(const std::string& path, const MachineLayout& layout) {
  const DeveloperToolStubs& stubs = layout.developer_tool_stubs;
  if (stubs.probe.empty() ||
      std::find(stubs.programs.begin(), stubs.programs.end(), path) == stubs.programs.end()) {
    return false;
  }
  if (!layout.developer_tools_answer)
    return !developer_tools_installed(stubs);
  DeveloperToolsAnswer& answer = *layout.developer_tools_answer;
  // Concurrent callers wait here until the first one's probe has stored its answer.
  std::call_once(answer.asked, [&] { answer.installed = developer_tools_installed(stubs); });
  return !answer.installed;
}

}  // namespace corvane
