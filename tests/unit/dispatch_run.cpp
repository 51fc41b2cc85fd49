/*
 * Starts the bridge binary with a command name and its JSON arguments, waits for it, and maps the
 * outcome to an exit code and two texts.
 */
#include "dispatch_run.h"

#include "support/process.h"

namespace corvane::testing {

Json DispatchRun::answer() const {
  return Json::parse(out, nullptr, false);
}

std::string DispatchRun::last_error_line() const {
  std::string text = err;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

DispatchRun run_dispatch(const std::string& name, const std::string& args_json,
                         const std::vector<std::string>& extra_env) {
  Command command{CORVANE_DISPATCH_BIN, {name, args_json}};
  for (const auto& entry : extra_env) {
    // Splits at the first `=`, so a value may itself contain more of them.
    size_t eq = entry.find('=');
    command.env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  RunOutcome run = corvane::run(command);
  DispatchRun result;
  result.out = std::move(run.out);
  // Without a normal end, the runner's own error text takes the place of stderr.
  result.err = run.state == RunOutcome::State::Exited ? std::move(run.err) : run.error;
  if (run.state == RunOutcome::State::Exited && !run.status.signaled)
    result.exit_code = run.status.value;
  return result;
}

}  // namespace corvane::testing
