// The one way the host keeps background threads: every thread it starts is joined before the
// keeper goes away, threads whose work has ended are joined as new ones start, and a thread that
// cannot be started is a value, not an exception.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

class ThreadKeeper {
 public:
  // `stack_bytes` 0 takes the platform's default stack for each thread, which can be as small
  // as 512 KiB for threads other than the main one.
  explicit ThreadKeeper(std::size_t stack_bytes = 0);
  ~ThreadKeeper();  // joins every thread
  ThreadKeeper(const ThreadKeeper&) = delete;
  ThreadKeeper& operator=(const ThreadKeeper&) = delete;

  // Starts `body` on a thread of its own after joining the threads that have finished. 0 when
  // it started, else the system's error number (EAGAIN, or EINVAL for an impossible stack size);
  // then `body` has not run.
  [[nodiscard]] int start(std::function<void()> body);
  // Starts `body` on a thread, or runs it here and now when no thread can be started.
  void start_or_run(std::function<void()> body);
  // Waits for every thread started so far. Never call it from one of the keeper's own threads.
  void join_all();
  // Threads started and not yet joined (finished ones included until the next start).
  std::size_t kept() const;

  struct Worker;

 private:
  std::size_t stack_bytes_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace corvane
