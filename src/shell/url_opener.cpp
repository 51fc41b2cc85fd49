#include "shell/url_opener.h"

#include <system_error>

#include "shell/link_policy.h"
#include "support/platform.h"

namespace corvane {

// Openers get the plain child environment: no tool search path and no git probe.
UrlOpener::UrlOpener(MachineLayout) {}

UrlOpener::~UrlOpener() {
  std::lock_guard lock(mutex_);
  for (auto& reaper : reapers_)
    reaper.thread.join();
}

std::optional<std::string> UrlOpener::open_url(const std::string& url) {
  if (auto refused = opener_refusal(url))
    return refused;
  // The opener's own messages go to the host's standard error; a pipe nobody drains could stall it.
  SpawnResult started =
      spawn(Command{opener_program(), {url}},
            SpawnOptions{StdinMode::Null, OutputMode::Inherit, OutputMode::Inherit});
  if (!started.child)
    return "Failed to start `" + std::string(opener_program()) + "`: " + started.error;
  reap_in_background(std::move(*started.child));
  return std::nullopt;
}

void UrlOpener::reap_in_background(Child child) {
  std::lock_guard lock(mutex_);
  std::erase_if(reapers_, [](Reaper& r) {
    if (!r.finished->load())
      return false;
    r.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([child = std::move(child), finished]() mutable {
      std::string error;
      child.wait(&error);
      finished->store(true);
    });
    reapers_.push_back(Reaper{std::move(thread), std::move(finished)});
  } catch (const std::system_error&) {
    // No thread to spare: the child's own destructor reaps it, here and now.
  }
}

}  // namespace corvane
