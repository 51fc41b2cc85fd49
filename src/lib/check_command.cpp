/*
 * Runs the prerequisite check once and derives both the exit status and the printed text from that
 * one result, so the two cannot disagree.
 */
#include "lib/check_command.h"

#include "environment/prerequisite_report_text.h"
#include "environment/prerequisites.h"

namespace corvane {

CheckOutput run_check_command(const HostConfig& config, bool json) {
  const PrerequisiteCheck check = run_prerequisite_check(config.for_one_call());
  CheckOutput output;
  output.status = check.ready() ? kCheckReady : kCheckNotReady;
  output.text =
      json ? to_json_text(prerequisite_answer(check)) + "\n" : prerequisite_report_text(check);
  return output;
}

}  // namespace corvane
