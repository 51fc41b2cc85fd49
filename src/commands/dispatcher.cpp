#include "commands/dispatcher.h"

#include <future>
#include <vector>

#include "commands/install_log.h"
#include "commands/project_commands.h"
#include "core/call_binding.h"
#include "environment/prerequisites.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/uninstall.h"
#include "support/command_stops.h"

namespace corvane {
namespace {

struct CommandSpec {
  CallBinding call;
  // Such commands share one slot: while one runs, a call of any of them is refused.
  bool one_at_a_time = false;
  // A body that throws, or cannot be started, still answers a failed CommandResult instead of
  // a rejected call: the install dialog expects a record whatever happens.
  bool answers_failure_as_record = false;
  std::function<OrderedJson(const HostConfig&, const CallArgs&, InstallControl&, EventSink&)> body;
};

using Body = decltype(CommandSpec::body);

// A command that may run beside any other and rejects the call when its body throws.
CommandSpec plain(const char* name, std::vector<ArgSpec> args, Body body) {
  return CommandSpec{{name, std::move(args), RunsOn::Worker}, false, false, std::move(body)};
}

// The same, and the page's Stop (stop_command) ends every child of the call with its group.
CommandSpec stoppable(const char* name, std::vector<ArgSpec> args, Body body) {
  return plain(name, std::move(args),
               [body = std::move(body)](const HostConfig& c, const CallArgs& a,
                                        InstallControl& install, EventSink& sink) {
                 std::shared_ptr<StopSignal> stop =
                     c.page_stops ? c.page_stops->begin(c.stop) : nullptr;
                 HostConfig call = c;
                 if (stop)
                   call.stop = stop.get();
                 return body(call, a, install, sink);
               });
}

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      plain("check_prerequisites", {},
            [](const HostConfig& c, const CallArgs&, InstallControl&, EventSink&) {
              OrderedJson report = check_prerequisites(c);
              // What "Remove cvn" would take away: the installer's to know.
              report["cvnDetails"]["removable"] = uninstall_plan(c);
              return report;
            }),
      CommandSpec{
          .call = {"install_cli",
                   {{"source", ArgType::String, true}, {"repair", ArgType::Boolean, true}},
                   RunsOn::Worker},
          // Two installs would share one work directory.
          .one_at_a_time = true,
          .answers_failure_as_record = true,
          .body =
              [](const HostConfig& c, const CallArgs& a, InstallControl& install, EventSink& sink) {
                std::shared_ptr<StopSignal> cancel = install.begin(c.stop);
                // A repair is the same install: pipx --force and the private venv made anew
                // replace what does not run, in place.
                return install_cli(c, sink, a.optional_text("source"), cancel.get()).to_json();
              }},
      CommandSpec{.call = {"uninstall_cli", {}, RunsOn::Worker},
                  // Not beside an install, which would put back what this removes.
                  .one_at_a_time = true,
                  .answers_failure_as_record = true,
                  .body = [](const HostConfig& c, const CallArgs&, InstallControl&,
                             EventSink&) { return uninstall_cli(c).to_json(); }},
      plain("cancel_install", {},
            [](const HostConfig&, const CallArgs&, InstallControl& install, EventSink&) {
              // The install itself answers with the outcome; this only says whether one ran.
              if (!install.cancel())
                return CommandResult::failure("No install is running.").to_json();
              return CommandResult{true, "Cancelling the install…", "", std::nullopt}.to_json();
            }),
      plain("fix_cli_path", {},
            [](const HostConfig& c, const CallArgs&, InstallControl&, EventSink&) {
              return fix_cli_path(c).to_json();
            }),
      plain("stop_command", {},
            [](const HostConfig& c, const CallArgs&, InstallControl&, EventSink&) {
              // The stopped command answers "Stopped." itself; this only says whether one ran.
              if (!c.page_stops || !c.page_stops->stop())
                return CommandResult::failure("No cvn command is running.").to_json();
              return CommandResult{true, "Stopping…", "", std::nullopt}.to_json();
            }),
      stoppable("init_project",
                {{"path", ArgType::String}, {"name", ArgType::String}, {"force", ArgType::Boolean}},
                [](const HostConfig& c, const CallArgs& a, InstallControl&, EventSink&) {
                  return init_project(c, a.text("path"), a.text("name"), a.flag("force")).to_json();
                }),
      stoppable("gather_extract",
                {{"path", ArgType::String},
                 {"requirements", ArgType::String},
                 {"stub", ArgType::Boolean}},
                [](const HostConfig& c, const CallArgs& a, InstallControl&, EventSink&) {
                  return gather_extract(c, a.text("path"), a.text("requirements"), a.flag("stub"))
                      .to_json();
                }),
      stoppable("gather_apply", {{"path", ArgType::String}, {"force", ArgType::Boolean}},
                [](const HostConfig& c, const CallArgs& a, InstallControl&, EventSink&) {
                  return gather_apply(c, a.text("path"), a.flag("force")).to_json();
                }),
      plain("gather_saved_outline", {{"path", ArgType::String}},
            [](const HostConfig&, const CallArgs& a, InstallControl&, EventSink&) {
              auto outline = gather_saved_outline(a.text("path"));
              return outline ? to_ordered_json(*outline) : OrderedJson(nullptr);
            }),
      plain("open_folder", {{"path", ArgType::String}},
            [](const HostConfig&, const CallArgs& a, InstallControl&, EventSink&) {
              return open_folder(a.text("path")).to_json();
            }),
      plain("read_install_log", {{"path", ArgType::String}},
            [](const HostConfig&, const CallArgs& a, InstallControl&, EventSink&) {
              return read_install_log(a.text("path")).to_json();
            }),
      plain("links", {},
            [](const HostConfig& c, const CallArgs&, InstallControl&, EventSink&) {
              return app_links(c.settings).to_json();
            }),
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table()) {
    if (name == spec.call.name)
      return &spec;
  }
  return nullptr;
}

class NullSink : public EventSink {
 public:
  void emit(const std::string&, const OrderedJson&) override {}
};

Answer install_failed(const std::string& what) {
  return Answer::reply(
      InstallResult::failed(Failure::of(FailureKind::kSpawn, what).because("task-failed"),
                            CommandResult::failure(what, "Install task failed to run."))
          .to_json());
}

}  // namespace

Dispatcher::Dispatcher(HostConfig config) : config_(std::move(config)) {
  config_.stop = &stop_;
  config_.page_stops = &page_stops_;
}

bool Dispatcher::stop_all(std::chrono::milliseconds limit) {
  stop_.raise();
  std::unique_lock lock(running_mutex_);
  return all_answered_.wait_for(lock, limit, [this] { return running_ == 0; });
}

Dispatcher::~Dispatcher() {
  tasks_.join_all();
}

void Dispatcher::dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                          std::function<void(Answer)> done) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    done(Answer::reject("unknown command `" + std::string(name) + "`"));
    return;
  }
  auto decoded = decode_call(spec->call, args);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    done(Answer::reject(*error));
    return;
  }
  auto call_args = std::make_shared<CallArgs>(std::move(std::get<CallArgs>(decoded)));
  if (!sink)
    sink = std::make_shared<NullSink>();
  // The page disables its buttons while such a command runs, but the host does not rely on that.
  if (spec->one_at_a_time && one_at_a_time_running_.exchange(true)) {
    done(Answer::reject("an install is already running"));
    return;
  }
  const std::string command(name);
  auto failed = [spec, command](const std::string& what) {
    return spec->answers_failure_as_record
               ? install_failed("task failed: " + what)
               : Answer::reject("command `" + command + "` failed: " + what);
  };
  auto shared_done = std::make_shared<std::function<void(Answer)>>(std::move(done));
  auto answered = [this] {
    std::lock_guard lock(running_mutex_);
    --running_;
    all_answered_.notify_all();
  };
  auto body = [this, spec, call_args, sink, command, failed, shared_done, answered] {
    Answer answer;
    try {
      answer = Answer::reply(spec->body(config_.for_one_call(), *call_args, install_, *sink));
    } catch (const std::exception& e) {
      // A body reports failures inside its record; this only guards the host against a bug.
      answer = failed(e.what());
    } catch (...) {
      answer = spec->answers_failure_as_record ? install_failed("task failed: unknown error")
                                               : Answer::reject("command `" + command + "` failed");
    }
    // Cleared before the answer goes out, so the page may start the next one at once.
    if (spec->one_at_a_time)
      one_at_a_time_running_ = false;
    (*shared_done)(std::move(answer));
    answered();
  };
  {
    std::lock_guard lock(running_mutex_);
    ++running_;
  }
  if (tasks_.start(std::move(body)) != 0) {
    answered();
    if (spec->one_at_a_time)
      one_at_a_time_running_ = false;
    const std::string why = "could not start a thread for command `" + command + "`";
    (*shared_done)(spec->answers_failure_as_record ? install_failed("task could not start: " + why)
                                                   : Answer::reject(why));
  }
}

Answer Dispatcher::dispatch_and_wait(std::string_view name, const Json& args,
                                     std::shared_ptr<EventSink> sink) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatch(name, args, std::move(sink), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace corvane
