// Where host-to-page events go: the window's bridge, the headless runner's stderr, or a test.
#pragma once

#include <functional>
#include <string>

#include "core/records.h"

namespace corvane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; a sink that cannot deliver drops the event.
  virtual void emit(const std::string& event, const OrderedJson& payload) = 0;

  // Runs `fn` once every event emitted so far has been handed on, so that an answer sent from
  // `fn` cannot overtake the events of its own command. Sinks that deliver at once run it now.
  virtual void after_delivery(std::function<void()> fn) { fn(); }
};

}  // namespace corvane
