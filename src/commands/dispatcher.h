// The command table: decodes a page call's arguments and runs the command's body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/command_handler.h"
#include "core/event_sink.h"
#include "core/records.h"
#include "installer/install_cancel.h"
#include "support/command_stops.h"
#include "support/process.h"
#include "support/settings.h"
#include "support/thread_keeper.h"

namespace corvane {

class Dispatcher final : public CommandHandler {
 public:
  explicit Dispatcher(HostConfig config = {});
  ~Dispatcher();  // joins running commands
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Decodes one call and runs its body on a worker thread of its own, so the caller (the UI
  // thread) never waits for a command's children. A call that cannot be decoded is rejected at
  // once on the calling thread; every answer comes from the worker.
  void dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                std::function<void(Answer)> done) override;
  bool install_running() const override { return install_.running(); }

  // The same, waiting for the answer.
  Answer dispatch_and_wait(std::string_view name, const Json& args,
                           std::shared_ptr<EventSink> sink);

  const HostConfig& config() const { return config_; }

  // For the host's exit: ends every child of every running command (each run ends and reaps its
  // own process group; an install is cancelled as by its button and removes what it half made),
  // then waits up to `limit` for the commands to answer. Nothing starts a child after this.
  // True when every command has answered.
  bool stop_all(std::chrono::milliseconds limit);

 private:
  StopSignal stop_;
  HostConfig config_;
  InstallControl install_;
  CommandStops page_stops_;
  BackgroundRuns openers_;
  std::mutex running_mutex_;
  std::condition_variable all_answered_;
  int running_ = 0;  // commands whose body has not yet answered
  // Last, so that running commands end before what they use goes away.
  ThreadKeeper tasks_;
};

}  // namespace corvane
