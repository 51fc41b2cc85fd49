// What the page-to-host bridge hands a page call to: decodes and runs one command. The shell
// knows only this, so it builds without the command table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/records.h"

namespace corvane {

// A command's answer, or the bridge's error text when the call is rejected.
struct Answer {
  bool rejected = false;
  OrderedJson value;
  std::string error;

  static Answer reply(OrderedJson value) { return Answer{false, std::move(value), {}}; }
  static Answer reject(std::string error) { return Answer{true, nullptr, std::move(error)}; }
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Decodes and runs one call; `done` receives the answer once, on any thread. `sink` receives
  // the command's events before its answer.
  virtual void dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                        std::function<void(Answer)> done) = 0;
  // Whether an install runs now (closing the window asks before it stops one). Any thread.
  virtual bool install_running() const { return false; }
};

}  // namespace corvane
