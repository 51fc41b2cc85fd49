// Host-to-page events gathered into batches, so a burst of install output costs one script call
// per batch rather than one per line. Any thread may push; the sending side (the UI thread) keeps
// at most one batch in flight and asks for the next one when the page has taken the last.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace corvane {

class EventBatcher {
 public:
  // Queues an event. True when no flush is scheduled or in flight, so the caller must schedule
  // one; false when the running flush will pick the event up.
  bool push(const std::string& event, const OrderedJson& payload);

  // The queued events as a JSON array of {event, payload}, marking the batch in flight; nothing
  // (and the flush ends) when the queue is empty.
  std::optional<OrderedJson> take();

  // The batch in flight was delivered (or failed). True when events wait, so the caller sends
  // the next batch now; false ends the flush.
  bool delivered();

  // Events pushed so far, and how many of them the page has been handed.
  std::uint64_t pushed_count();
  std::uint64_t delivered_count();

 private:
  std::mutex mutex_;
  std::vector<OrderedJson> queue_;
  bool flushing_ = false;
  std::uint64_t pushed_ = 0;
  std::uint64_t in_flight_end_ = 0;  // pushed_ when the batch in flight was taken
  std::uint64_t delivered_ = 0;
};

}  // namespace corvane
