/*
 * Checks how EventBatcher gathers events into batches while at most one flush is under way. push()
 * returns true when the caller has to schedule a flush; take() hands over what has gathered;
 * delivered() then says whether another batch is waiting. A flush ends when delivered() returns
 * false or take() comes back empty, and the next push() asks for a new one.
 */
#include "shell/event_batcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

namespace corvane {
namespace {

// `percent` carries the event's number, not a real percentage, so that tests can tell events
// apart.
OrderedJson progress(int n) {
  OrderedJson payload = OrderedJson::object();
  payload["stage"] = "Installing";
  payload["percent"] = n;
  payload["line"] = "line " + std::to_string(n);
  payload["done"] = false;
  return payload;
}

TEST(EventBatcher, OneFlushAtATimeAndEventsDuringAFlightFormTheNextBatch) {
  EventBatcher batcher;
  EXPECT_TRUE(batcher.push("install-progress", progress(1)));   // schedule the flush
  EXPECT_FALSE(batcher.push("install-progress", progress(2)));  // it will take this one too

  auto first = batcher.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(
      to_json_text(*first),
      R"([{"event":"install-progress","payload":{"stage":"Installing","percent":1,"line":"line 1","done":false}},)"
      R"({"event":"install-progress","payload":{"stage":"Installing","percent":2,"line":"line 2","done":false}}])");

  EXPECT_FALSE(batcher.push("install-progress", progress(3)));  // a batch is in flight
  EXPECT_TRUE(batcher.delivered());                             // so send the next one now
  auto second = batcher.take();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0]["payload"]["percent"], 3);

  EXPECT_FALSE(batcher.delivered());  // nothing waits: the flush ends
  EXPECT_TRUE(batcher.push("install-progress", progress(4)));
}

TEST(EventBatcher, AnEmptyTakeEndsTheFlush) {
  EventBatcher batcher;
  EXPECT_TRUE(batcher.push("install-progress", progress(2)));
  ASSERT_TRUE(batcher.take());
  // Called without delivered() in between: finding nothing is enough to end the flush, so the push
  // below has to schedule again.
  EXPECT_FALSE(batcher.take());  // nothing new: the flush is over
  EXPECT_TRUE(batcher.push("install-progress", progress(3)));
}

// Producers on several threads, one consumer standing in for the UI thread: every event arrives
// exactly once and in each producer's order.
TEST(EventBatcher, EventsFromManyThreadsArriveOnceAndInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 2000;
  EventBatcher batcher;
  std::mutex mutex;
  std::condition_variable wake;
  int scheduled = 0;
  bool producers_done = false;

  std::map<int, std::vector<int>> received;
  std::thread consumer([&] {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return scheduled > 0 || producers_done; });
        // Leaves only when no flush is pending, so the last one is still served after the
        // producers have finished.
        if (scheduled == 0)
          return;
        --scheduled;
      }
      while (auto batch = batcher.take()) {
        for (const auto& item : *batch) {
          // Undoes the numbering used by the producers, t * 2000 + i: 4321 is event 321 of thread
          // 2.
          int n = item["payload"]["percent"];
          received[n / kEvents].push_back(n % kEvents);
        }
        if (!batcher.delivered())
          break;
      }
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) {
        if (batcher.push("install-progress", progress(t * kEvents + i))) {
          std::lock_guard lock(mutex);
          ++scheduled;
          wake.notify_one();
        }
      }
    });
  }
  for (auto& p : producers)
    p.join();
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex so the consumer cannot miss the wake-up between testing its
    // condition and going to sleep.
    producers_done = true;
    wake.notify_one();
  }
  consumer.join();

  ASSERT_EQ(received.size(), static_cast<size_t>(kThreads));
  for (const auto& [thread, numbers] : received) {
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kEvents)) << thread;
    for (int i = 0; i < kEvents; ++i)
      ASSERT_EQ(numbers[i], i) << thread;
  }
}

}  // namespace
}  // namespace corvane
