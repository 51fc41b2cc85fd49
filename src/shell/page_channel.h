// The one way from any thread onto the UI thread and to the page. Events go to the page in
// batches (a burst of install output costs one script call per batch, not per line), and a
// command's answer goes out only after the events that command sent, so the page never stops
// listening before its last lines. A backend supplies only what needs the platform: running
// work on the UI thread and handing a batch to the page.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/event_sink.h"
#include "core/records.h"
#include "shell/event_batcher.h"

namespace corvane {

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // Any thread: runs `fn` on the UI thread from the event loop, in the order posted, and
  // destroys it there.
  virtual void post(std::function<void()> fn) = 0;
  // UI thread: hands `batch` (a JSON array of {event, payload}) to the page. `delivered` runs
  // once on the UI thread when the page has taken it, or could not (no page: the batch is lost,
  // as any event is lost on a page without listeners).
  virtual void deliver(const OrderedJson& batch, std::function<void()> delivered) = 0;
};

class PageChannel final : public EventSink, public std::enable_shared_from_this<PageChannel> {
 public:
  static std::shared_ptr<PageChannel> create(std::shared_ptr<UiBackend> backend);

  // Any thread.
  void emit(const std::string& event, const OrderedJson& payload) override;

  // Any thread: runs `fn` on the UI thread once every event emitted before this call has been
  // handed to the page. Such calls run in the order they were made.
  void after_events(std::function<void()> fn);

  // Any thread: runs `fn` on the UI thread.
  void post(std::function<void()> fn);

 private:
  explicit PageChannel(std::shared_ptr<UiBackend> backend) : backend_(std::move(backend)) {}
  void send_next_batch();  // UI thread
  void release_waiting();  // UI thread

  struct Waiting {
    std::uint64_t events_before;
    std::function<void()> fn;
  };

  std::shared_ptr<UiBackend> backend_;
  EventBatcher batcher_;
  std::deque<Waiting> waiting_;  // UI thread only
};

}  // namespace corvane
