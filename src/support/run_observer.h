// Watchers of child runs (the install transcript is one): they hear what a run does and never
// change it.
#pragma once

#include <string_view>

namespace corvane {

struct Command;
struct RunOutcome;

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // `command` as the child gets it (its environment applied), just before the start.
  virtual void run_started(const Command& command, std::string_view stage) = 0;
  // One output line of the run, decoded and trimmed at its end, never empty, as it is read;
  // called on the thread that runs the child.
  virtual void run_line(std::string_view line) = 0;
  // How the run ended (it may not have started at all).
  virtual void run_ended(const RunOutcome& outcome) = 0;
};

}  // namespace corvane
