// A thread that is always joined before it goes away, and a way to start one that reports a
// failure to start as a value.
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

class ScopedThread {
 public:
  template <class F>
  explicit ScopedThread(F&& body) : thread_(std::forward<F>(body)) {}
  ScopedThread(ScopedThread&&) noexcept = default;
  ScopedThread& operator=(ScopedThread&&) = delete;
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;
  ~ScopedThread() { join(); }
  void join() {
    if (thread_.joinable())
      thread_.join();
  }

 private:
  std::thread thread_;
};

// Starts `body` on a new thread kept in `threads`; false when the system cannot start one.
template <class F>
bool start_scoped_thread(std::vector<ScopedThread>& threads, F&& body) {
  try {
    threads.emplace_back(std::forward<F>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// One piece of work on a thread of its own, or done at once on the caller's thread when no thread
// can be started. The destructor waits for it.
class BackgroundJob {
 public:
  template <class F>
  explicit BackgroundJob(F body) {
    if (!start_scoped_thread(thread_, body))
      body();
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  // Waits until the work is done.
  void wait() {
    for (auto& thread : thread_)
      thread.join();
  }

 private:
  std::vector<ScopedThread> thread_;
};

}  // namespace corvane
