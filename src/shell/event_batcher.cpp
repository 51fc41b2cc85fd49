#include "shell/event_batcher.h"

namespace corvane {

bool EventBatcher::push(const std::string& event, const OrderedJson& payload) {
  OrderedJson item = OrderedJson::object();
  item["event"] = event;
  item["payload"] = payload;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(item));
  if (flushing_)
    return false;
  flushing_ = true;
  return true;
}

std::optional<OrderedJson> EventBatcher::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    flushing_ = false;
    return std::nullopt;
  }
  OrderedJson batch = OrderedJson::array();
  for (auto& item : queue_)
    batch.push_back(std::move(item));
  queue_.clear();
  return batch;
}

bool EventBatcher::delivered() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    flushing_ = false;
    return false;
  }
  return true;
}

void EventBatcher::drop_all() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  flushing_ = false;
}

bool EventBatcher::idle() {
  std::lock_guard lock(mutex_);
  return !flushing_;
}

}  // namespace corvane
