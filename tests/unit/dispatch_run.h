// Runs the built corvane-dispatch binary the way a script would, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace corvane::testing {

struct DispatchRun {
  int exit_code = -1;  // -1 when it could not start or did not exit normally
  std::string out;
  std::string err;

  // The answer on stdout; discarded JSON when there is none.
  Json answer() const;
  // The last line on stderr (the bridge's error text on a rejected call).
  std::string last_error_line() const;
};

// `extra_env` ("NAME=VALUE", e.g. FakeMachine::dispatch_env()) goes on top of this process's
// environment.
DispatchRun run_dispatch(const std::string& name, const std::string& args_json = "{}",
                         const std::vector<std::string>& extra_env = {});

}  // namespace corvane::testing
