/*
 * Queues events under one mutex and keeps a single flush running: the push that finds none starts
 * it, take hands over the whole queue, and delivered either continues the flush or ends it.
 */
#include "shell/event_batcher.h"

namespace corvane {

bool EventBatcher::push(const std::string& event, const OrderedJson& payload) {
  OrderedJson item = OrderedJson::object();
  item["event"] = event;
  item["payload"] = payload;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(item));
  ++pushed_;
  if (flushing_)
    return false;
  flushing_ = true;
  return true;
}

std::optional<OrderedJson> EventBatcher::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    flushing_ = false;
    delivered_ = pushed_;
    return std::nullopt;
  }
  // Later pushes do not move this mark: with 5 events taken and 2 pushed since, delivered records
  // 5, not 7.
  in_flight_end_ = pushed_;
  OrderedJson batch = OrderedJson::array();
  for (auto& item : queue_)
    batch.push_back(std::move(item));
  queue_.clear();
  return batch;
}

bool EventBatcher::delivered() {
  std::lock_guard lock(mutex_);
  delivered_ = in_flight_end_;
  if (queue_.empty()) {
    flushing_ = false;
    return false;
  }
  return true;
}

std::uint64_t EventBatcher::pushed_count() {
  std::lock_guard lock(mutex_);
  return pushed_;
}

std::uint64_t EventBatcher::delivered_count() {
  std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace corvane
