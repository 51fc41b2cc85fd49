#include "lib/check_command.h"

#include "environment/prerequisite_report_text.h"
#include "environment/prerequisites.h"
#include "environment/tool_env.h"
#include "installer/cli_path.h"
#include "installer/login_shell.h"

namespace corvane {

CheckOutput run_check_command(const HostConfig& config, bool json) {
  const HostConfig call = config.for_one_call();
  PrerequisiteCheck check = run_prerequisite_check(call);
  // Only here: the window has its own "Add to PATH" and does not wait for a login shell.
  if (check.cvn_state == CliState::kInstalled) {
    if (auto gap = login_path_gap(ToolEnv(call), kLoginShellLimit))
      note_login_path_missing(check, gap->folder, gap->command);
  }
  CheckOutput output;
  output.status = check.ready() ? kCheckReady : kCheckNotReady;
  output.text =
      json ? to_json_text(prerequisite_answer(check)) + "\n" : prerequisite_report_text(check);
  return output;
}

}  // namespace corvane
