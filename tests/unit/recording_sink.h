// An event sink that keeps every install-progress event, for checking exact event sequences.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/event_sink.h"

namespace corvane::testing {

struct ProgressEvent {
  std::string stage;
  int percent = 0;
  std::string line;
  bool done = false;

  // Compares all four fields, so an expected event has to match the text and the done flag too.
  bool operator==(const ProgressEvent&) const = default;
  // googletest prints events through this when a comparison fails.
  friend std::ostream& operator<<(std::ostream& out, const ProgressEvent& e) {
    return out << "{" << e.stage << ", " << e.percent << ", \"" << e.line << "\""
               << (e.done ? ", done" : "") << "}";
  }
};

class RecordingSink : public EventSink {
 public:
  // One lock covers all three lists, so the same index refers to the same event in each.
  void emit(const std::string& event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    names_.push_back(event);
    payloads_.push_back(to_json_text(payload));
    // A missing percent is recorded as -1, which keeps it apart from a real 0.
    events_.push_back(ProgressEvent{payload.value("stage", ""), payload.value("percent", -1),
                                    payload.value("line", ""), payload.value("done", false)});
  }
  // Returns a copy, so the caller can go through it without the lock while more events arrive.
  std::vector<ProgressEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<std::string> payloads_;
  std::vector<ProgressEvent> events_;
};

}  // namespace corvane::testing
