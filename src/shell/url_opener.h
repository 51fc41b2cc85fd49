// The system opener (xdg-open, or open on macOS) started with an address as its one argument,
// with the plain child environment (no tool search path, no git probe). The caller never waits
// for the opener: it is reaped on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/settings.h"

namespace corvane {

class UrlOpener {
 public:
  explicit UrlOpener(MachineLayout layout);
  ~UrlOpener();  // waits for openers that are still running
  UrlOpener(const UrlOpener&) = delete;
  UrlOpener& operator=(const UrlOpener&) = delete;

  // Opens an http, https, mailto or tel address; nothing when the opener started, else the
  // error text (a refused scheme, or the reason the opener could not start).
  std::optional<std::string> open_url(const std::string& url);

 private:
  struct Reaper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void reap_in_background(Child child);

  std::mutex mutex_;
  std::vector<Reaper> reapers_;
};

}  // namespace corvane
