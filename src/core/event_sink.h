// Where host-to-page events go: the window's bridge, the headless runner's stderr, or a test.
#pragma once

#include <string>

#include "core/records.h"

namespace corvane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; a sink that cannot deliver drops the event.
  virtual void emit(const std::string& event, const OrderedJson& payload) = 0;
};

}  // namespace corvane
