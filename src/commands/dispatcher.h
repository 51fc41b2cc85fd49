// The command table: decodes a page call's arguments and runs the command's body.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/command_handler.h"
#include "core/event_sink.h"
#include "core/records.h"
#include "installer/install_cancel.h"
#include "support/settings.h"

namespace corvane {

class Dispatcher final : public CommandHandler {
 public:
  explicit Dispatcher(HostConfig config = {});
  ~Dispatcher();  // joins running tasks
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Decodes and runs one call. Commands answer before this returns, except install_cli, which
  // runs as a task on a worker thread and answers from there. `sink` must outlive the call.
  void dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                std::function<void(Answer)> done) override;

  // The same, waiting for a task's answer.
  Answer dispatch_and_wait(std::string_view name, const Json& args,
                           std::shared_ptr<EventSink> sink);

  const HostConfig& config() const { return config_; }

 private:
  void start_task(std::function<Answer()> body, std::function<void(Answer)> done);

  HostConfig config_;
  InstallControl install_;
  std::mutex tasks_mutex_;
  std::vector<std::thread> tasks_;
};

}  // namespace corvane
