/*
 * Events go into the batcher on the emitting thread, and a posted task sends them from the UI
 * thread, each finished delivery starting the next while more remain. Answers wait in a queue,
 * each released once enough events are delivered.
 */
#include "shell/page_channel.h"

namespace corvane {

std::shared_ptr<PageChannel> PageChannel::create(std::shared_ptr<UiBackend> backend) {
  return std::shared_ptr<PageChannel>(new PageChannel(std::move(backend)));
}

void PageChannel::emit(const std::string& event, const OrderedJson& payload) {
  if (!batcher_.push(event, payload))
    return;
  backend_->post([self = shared_from_this()] { self->send_next_batch(); });
}

void PageChannel::after_events(std::function<void()> fn) {
  // Counted before posting: with 5 events pushed here, fn waits for a delivered count of 5.
  // Counting inside the task would include later events.
  const std::uint64_t events_before = batcher_.pushed_count();
  backend_->post([self = shared_from_this(), events_before, fn = std::move(fn)]() mutable {
    self->waiting_.push_back(Waiting{events_before, std::move(fn)});
    self->release_waiting();
  });
}

void PageChannel::post(std::function<void()> fn) {
  backend_->post(std::move(fn));
}

void PageChannel::send_next_batch() {
  auto batch = batcher_.take();
  if (!batch) {
    release_waiting();
    return;
  }
  backend_->deliver(*batch, [self = shared_from_this()] {
    const bool more = self->batcher_.delivered();
    self->release_waiting();
    if (more)
      self->send_next_batch();
  });
}

void PageChannel::release_waiting() {
  const std::uint64_t delivered = batcher_.delivered_count();
  while (!waiting_.empty() && waiting_.front().events_before <= delivered) {
    // Moved out and popped first, so fn can re-enter this loop without running twice.
    auto fn = std::move(waiting_.front().fn);
    waiting_.pop_front();
    fn();
  }
}

}  // namespace corvane
