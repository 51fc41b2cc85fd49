// Fake `cvn` programs for the project-command tests: a shell preamble that records every call
// (arguments and standard input) and finds the --root folder, and a fake source checkout.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace corvane::testing {

struct CliCall {
  std::vector<std::string> args;
  std::string input;
};

// Calls recorded into a folder, one file per call.
class CallLog {
 public:
  explicit CallLog(fs::path dir);
  // /bin/sh lines for the top of a fake cvn: record the call, then set $root (the value after
  // --root) and $outline (the outline file below it).
  std::string preamble() const;
  std::vector<CliCall> calls() const;

 private:
  fs::path dir_;
};

// A CLI source checkout (src/cvn_cli/__main__.py) at `root` whose .venv/bin/cvn runs `body`.
fs::path make_checkout(const fs::path& root, const std::string& body);

}  // namespace corvane::testing
