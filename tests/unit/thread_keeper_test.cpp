#include "support/thread_keeper.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A gate the test opens; threads wait at it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(ThreadKeeper, DestructionWaitsForEveryThreadItStarted) {
  Gate gate;
  std::atomic<int> ended{0};
  std::thread opener;
  {
    ThreadKeeper keeper;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(keeper.start([&] {
        gate.wait();
        std::this_thread::sleep_for(20ms);
        ++ended;
      }),
                0);
    }
    EXPECT_EQ(ended, 0);
    opener = std::thread([&] { gate.open(); });
  }  // the keeper's end
  EXPECT_EQ(ended, 3);
  opener.join();
}

// Starts empty bodies, a little apart, until the keeper holds at most `target` threads right
// after a start; answers what it holds then (more than `target` when that did not happen within
// `limit`).
size_t start_until_kept(ThreadKeeper& keeper, size_t target,
                        std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t kept = 0;
  do {
    std::this_thread::sleep_for(5ms);
    if (keeper.start([] {}) != 0)
      return keeper.kept();
    kept = keeper.kept();
  } while (kept > target && std::chrono::steady_clock::now() < deadline);
  return kept;
}

TEST(ThreadKeeper, FinishedThreadsAreJoinedWhenTheNextStarts) {
  ThreadKeeper keeper;
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(keeper.start([] {}), 0);
  // Once the earlier ones have ended, a start joins them all: only the new one stays.
  EXPECT_EQ(start_until_kept(keeper, 1), 1u);
  keeper.join_all();
  EXPECT_EQ(keeper.kept(), 0u);
}

TEST(ThreadKeeper, ARunningThreadIsKeptUntilItEnds) {
  Gate gate;
  ThreadKeeper keeper;
  ASSERT_EQ(keeper.start([&] { gate.wait(); }), 0);
  // However often it reaps, the waiting thread stays beside the newest.
  EXPECT_GE(start_until_kept(keeper, 1, 300ms), 2u);
  gate.open();
  EXPECT_EQ(start_until_kept(keeper, 1), 1u);
}

TEST(ThreadKeeper, WhatTheBodyHoldsIsReleasedWhenItEnds) {
  ThreadKeeper keeper;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  ASSERT_EQ(keeper.start([held = std::move(held)] {}), 0);
  keeper.join_all();
  EXPECT_TRUE(watch.expired());
}

size_t own_stack_size() {
#if defined(__APPLE__)
  return pthread_get_stacksize_np(pthread_self());
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return 0;
  size_t stack = 0;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return stack;
#endif
}

TEST(ThreadKeeper, GivesItsThreadsTheRequestedStack) {
  constexpr size_t kEightMiB = 8u * 1024u * 1024u;
  ThreadKeeper keeper(kEightMiB);
  std::thread::id ran_on;
  size_t stack = 0;
  ASSERT_EQ(keeper.start([&] {
    ran_on = std::this_thread::get_id();
    stack = own_stack_size();
  }),
            0);
  keeper.join_all();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kEightMiB);
}

TEST(ThreadKeeper, AThreadThatCannotStartIsAnErrorNumberAndTheBodyDoesNotRun) {
  ThreadKeeper keeper(1);  // below PTHREAD_STACK_MIN
  bool ran = false;
  EXPECT_EQ(keeper.start([&] { ran = true; }), EINVAL);
  EXPECT_FALSE(ran);
  EXPECT_EQ(keeper.kept(), 0u);

  // start_or_run falls back to the calling thread.
  std::thread::id ran_on;
  keeper.start_or_run([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvane
