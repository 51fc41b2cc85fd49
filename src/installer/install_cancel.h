// Cancelling a running install from another thread: a flag the pipeline checks between its
// steps, and the tool that runs right now, whose whole process group a cancel ends.
#pragma once

#include <memory>
#include <mutex>

#include "support/process.h"

namespace corvane {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  bool cancelled() const;
  // Any thread. Raises the flag and ends the watched tool's process group, if one runs.
  void cancel();

  // While a Watch lives, a cancel ends its child's process group (at once when the token is
  // already cancelled). It must end before the child is waited for, so that a signal can never
  // reach a process id that has been reused.
  class Watch {
   public:
    Watch(CancelToken& token, Child& child);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    CancelToken& token_;
  };

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  Child* running_ = nullptr;
};

// The install that runs now, if any, as the command layer sees it.
class InstallControl {
 public:
  // A token for a new install, which becomes the one a cancel reaches; the install holds it for
  // as long as it runs.
  std::shared_ptr<CancelToken> begin();
  // Cancels the running install; false when none runs.
  bool cancel();

 private:
  std::mutex mutex_;
  std::weak_ptr<CancelToken> current_;
};

}  // namespace corvane
