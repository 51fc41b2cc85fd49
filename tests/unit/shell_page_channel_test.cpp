#include "shell/page_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// The test's thread is the UI thread. Posted work waits until the test runs it; each batch
// handed to the page waits until the test lets the page take it. Everything that reaches the
// page is written down in order.
class FakeBackend : public UiBackend {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  void deliver(const OrderedJson& batch, std::function<void()> delivered) override {
    EXPECT_EQ(std::this_thread::get_id(), ui_thread);
    for (const auto& item : batch)
      page.push_back(item["payload"]["line"].get<std::string>());
    in_flight.push_back(std::move(delivered));
  }

  // Runs posted work (and what that posts) until none is left.
  void run_posted() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty())
          return;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
    }
  }
  bool has_posted() {
    std::lock_guard lock(mutex_);
    return !posted_.empty();
  }
  // The page takes the oldest batch handed to it.
  void page_takes_batch() {
    ASSERT_FALSE(in_flight.empty());
    auto delivered = std::move(in_flight.front());
    in_flight.pop_front();
    delivered();
  }

  std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<std::string> page;  // event lines and "answer ..." entries, as the page saw them
  std::deque<std::function<void()>> in_flight;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

OrderedJson line(const std::string& text) {
  OrderedJson payload = OrderedJson::object();
  payload["line"] = text;
  return payload;
}

class PageChannelTest : public ::testing::Test {
 protected:
  // Runs on a worker thread, as a command's body does.
  void on_worker(const std::function<void()>& body) { std::thread(body).join(); }
  std::function<void()> answer(const std::string& name) {
    return [this, name] {
      EXPECT_EQ(std::this_thread::get_id(), backend->ui_thread);
      backend->page.push_back("answer " + name);
    };
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<PageChannel> channel = PageChannel::create(backend);
};

TEST_F(PageChannelTest, AnAnswerWaitsUntilThePageTookTheEventsSentBeforeIt) {
  on_worker([&] {
    channel->emit("install-progress", line("a"));
    channel->emit("install-progress", line("b"));
    channel->after_events(answer("install"));
  });
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a", "b"}));  // handed over, not yet taken
  backend->page_takes_batch();
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a", "b", "answer install"}));
}

TEST_F(PageChannelTest, AnAnswerRunsOnTheUiThreadEvenWithoutEvents) {
  bool answered = false;
  on_worker([&] { channel->after_events([&] { answered = true; }); });
  EXPECT_FALSE(answered);  // not on the worker
  backend->run_posted();
  EXPECT_TRUE(answered);
}

TEST_F(PageChannelTest, LaterEventsDoNotHoldBackAnEarlierAnswer) {
  // Another command keeps sending; the answer waits only for what was sent before it.
  channel->emit("install-progress", line("a"));
  backend->run_posted();  // batch [a] in flight
  on_worker([&] {
    channel->emit("install-progress", line("b"));
    channel->after_events(answer("links"));
    channel->emit("install-progress", line("c"));
  });
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a"}));
  backend->page_takes_batch();  // [a] taken; [b, c] goes out next
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a", "b", "c"}));
  backend->page_takes_batch();
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a", "b", "c", "answer links"}));
  EXPECT_TRUE(backend->in_flight.empty());
}

TEST_F(PageChannelTest, AnswersKeepTheirOrder) {
  on_worker([&] {
    channel->emit("install-progress", line("a"));
    channel->after_events(answer("first"));
  });
  on_worker([&] { channel->after_events(answer("second")); });
  backend->run_posted();
  backend->page_takes_batch();
  backend->run_posted();
  EXPECT_EQ(backend->page, (std::vector<std::string>{"a", "answer first", "answer second"}));
}

TEST_F(PageChannelTest, OneBatchInFlightAndEveryEventOnceInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        channel->emit("install-progress", line(std::to_string(t) + ":" + std::to_string(i)));
      channel->after_events(answer(std::to_string(t)));
      ++finished;
    });
  }
  // The UI thread runs while the workers send, letting the page take each batch.
  auto pump = [&] {
    backend->run_posted();
    EXPECT_LE(backend->in_flight.size(), 1u);
    if (!backend->in_flight.empty())
      backend->page_takes_batch();
  };
  while (finished < kThreads)
    pump();
  for (auto& w : workers)
    w.join();
  while (!backend->in_flight.empty() || backend->has_posted())
    pump();
  std::vector<int> next(kThreads, 0);
  int answers = 0;
  for (const auto& entry : backend->page) {
    if (entry.starts_with("answer ")) {
      int t = std::stoi(entry.substr(7));
      EXPECT_EQ(next[t], kEach) << "answer " << t << " before all its events";
      ++answers;
      continue;
    }
    int t = std::stoi(entry.substr(0, entry.find(':')));
    EXPECT_EQ(entry, std::to_string(t) + ":" + std::to_string(next[t]));
    ++next[t];
  }
  EXPECT_EQ(answers, kThreads);
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

}  // namespace
}  // namespace corvane
