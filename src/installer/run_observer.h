// What the whole install tells its observer beyond the runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/run_observer.h"

namespace corvane {

class InstallObserver : public RunObserver {
 public:
  // The interpreter the install uses (nothing when none qualified) and how it was chosen.
  virtual void python_chosen(const std::optional<std::string>& path,
                             const std::optional<std::string>& version, std::string_view how) = 0;
};

}  // namespace corvane
