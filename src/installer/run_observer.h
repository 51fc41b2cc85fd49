// Watchers of an install (the install transcript is one): they hear what the install does and
// never change it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/process.h"

namespace corvane {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // `command` as the child gets it (its environment already applied), just before the start.
  virtual void run_started(const Command& command, std::string_view stage) = 0;
  // One output line of the run, as it is read; called on the thread that runs the child.
  virtual void run_line(std::string_view line) = 0;
  // How the run ended: its exit status, or nothing and the reason it did not start or could not
  // be waited for.
  virtual void run_ended(const std::optional<ExitStatus>& status, std::string_view error) = 0;
};

// What the whole install tells its observer beyond the runs.
class InstallObserver : public RunObserver {
 public:
  // The interpreter the install uses (nothing when none qualified) and how it was chosen.
  virtual void python_chosen(const std::optional<std::string>& path,
                             const std::optional<std::string>& version, std::string_view how) = 0;
};

}  // namespace corvane
