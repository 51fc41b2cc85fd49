/*
 * Turns a command name with JSON arguments into one Answer. A table built once pairs the names
 * with their argument lists and bodies; dispatch looks up the name, decodes the arguments, runs
 * the body on a background task and hands the outcome to the caller's callback. The bodies reach
 * the shared stop signal, install slot and page stops through the CommandContext and the config it
 * refers to. A count of running calls lets stop_all wait for their answers, and the destructor
 * joins the tasks before those shared members go away.
 */
#include "commands/dispatcher.h"

#include <cstdio>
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

// What a command body is given: the host's settings for this call, the decoded arguments, the
// sink for its events and the slot that keeps to one install at a time.
struct CommandContext {
  // References only: the config, arguments and sink are kept alive by the task that runs the body,
  // so work that outlives the body must not hold on to them.
  const HostConfig& config;
  const CallArgs& args;
  EventSink& sink;
  // One slot for the whole Dispatcher, which is how cancel_install reaches an install begun by
  // another call.
  InstallControl& installs;
};

struct CommandSpec {
  CallBinding call;
  // A body that throws, or cannot be started, still answers a failed install record instead of
  // a rejected call: the install dialog expects a record whatever happens.
  bool answers_failure_as_record = false;
  // Answers the record, or the refusal of an argument it asked for.
  std::function<Expected<OrderedJson>(const CommandContext&)> body;
};

using Body = decltype(CommandSpec::body);

// A command that rejects the call when its body throws.
CommandSpec plain(const char* name, std::vector<ArgSpec> args, Body body) {
  return CommandSpec{{name, std::move(args)}, false, std::move(body)};
}

// The same, and the page's Stop (stop_command) ends every child of the call with its group.
CommandSpec stoppable(const char* name, std::vector<ArgSpec> args, Body body) {
  return plain(name, std::move(args), [body = std::move(body)](const CommandContext& c) {
    // The host's stop is passed to begin because the new signal takes its place in this call's
    // config. Without page stops the host's signal stays in use.
    std::shared_ptr<StopSignal> stop =
        c.config.page_stops ? c.config.page_stops->begin(c.config.stop) : nullptr;
    // A copy, so that only this call sees the replaced signal. Both the copy and `stop` live in
    // this frame, so the raw pointer in call.stop holds until the body returns.
    HostConfig call = c.config;
    if (stop)
      call.stop = stop.get();
    return body(CommandContext{call, c.args, c.sink, c.installs});
  });
}

// A function-local static is built on first use, safely even with several threads, and is never
// changed afterwards, so tasks may keep pointers into it.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      plain("check_prerequisites", {},
            [](const CommandContext& c) {
              OrderedJson report = check_prerequisites(c.config);
              // What "Remove cvn" would take away: the installer's to know.
              report["cvnDetails"]["removable"] = uninstall_plan(c.config);
              return report;
            }),
      CommandSpec{
          .call = {"install_cli",
                   {{"source", ArgType::String, true}, {"repair", ArgType::Boolean, true}}},
          .answers_failure_as_record = true,
          .body =
              [](const CommandContext& c) {
                return with_args(
                    [&](const std::optional<std::string>& source) {
                      return install_cli_command(c.config, c.installs, c.sink, source).to_json();
                    },
                    c.args.optional_text("source"));
              }},
      CommandSpec{.call = {"uninstall_cli", {}},
                  .answers_failure_as_record = true,
                  .body =
                      [](const CommandContext& c) {
                        // Gets the same slot as install_cli, and when it throws it answers the
                        // same failed install record.
                        return uninstall_cli_command(c.config, c.installs).to_json();
                      }},
      plain("cancel_install", {},
            [](const CommandContext& c) {
              // The install itself answers with the outcome; this only says whether one ran.
              if (!c.installs.cancel())
                return CommandResult::failure("No install is running.").to_json();
              return CommandResult{true, "Cancelling the install…", "", std::nullopt}.to_json();
            }),
      plain("fix_cli_path", {},
            [](const CommandContext& c) { return fix_cli_path(c.config).to_json(); }),
      plain("stop_command", {},
            [](const CommandContext& c) {
              // The stopped command answers "Stopped." itself; this only says whether one ran.
              if (!c.config.page_stops || !c.config.page_stops->stop())
                return CommandResult::failure("No cvn command is running.").to_json();
              return CommandResult{true, "Stopping…", "", std::nullopt}.to_json();
            }),
      stoppable("init_project",
                {{"path", ArgType::String}, {"name", ArgType::String}, {"force", ArgType::Boolean}},
                [](const CommandContext& c) {
                  // The getters after the lambda fill its parameters by position, and their names
                  // and types repeat the argument list above: change them together.
                  return with_args(
                      [&](const std::string& path, const std::string& name, bool force) {
                        return init_project(c.config, path, name, force).to_json();
                      },
                      c.args.text("path"), c.args.text("name"), c.args.flag("force"));
                }),
      stoppable("gather_extract",
                {{"path", ArgType::String},
                 {"requirements", ArgType::String},
                 {"stub", ArgType::Boolean}},
                [](const CommandContext& c) {
                  return with_args(
                      [&](const std::string& path, const std::string& requirements, bool stub) {
                        return gather_extract(c.config, path, requirements, stub).to_json();
                      },
                      c.args.text("path"), c.args.text("requirements"), c.args.flag("stub"));
                }),
      stoppable("gather_apply", {{"path", ArgType::String}, {"force", ArgType::Boolean}},
                [](const CommandContext& c) {
                  return with_args(
                      [&](const std::string& path, bool force) {
                        return gather_apply(c.config, path, force).to_json();
                      },
                      c.args.text("path"), c.args.flag("force"));
                }),
      plain("gather_saved_outline", {{"path", ArgType::String}},
            [](const CommandContext& c) {
              return with_args(
                  [](const std::string& path) {
                    auto outline = gather_saved_outline(path);
                    // No outline is a successful reply holding JSON null, not a rejection, so the
                    // caller has to test for null.
                    return outline ? to_ordered_json(*outline) : OrderedJson(nullptr);
                  },
                  c.args.text("path"));
            }),
      plain("open_folder", {{"path", ArgType::String}},
            [](const CommandContext& c) {
              return with_args(
                  [&](const std::string& path) { return open_folder(c.config, path).to_json(); },
                  c.args.text("path"));
            }),
      plain("read_install_log", {{"path", ArgType::String}},
            [](const CommandContext& c) {
              return with_args(
                  [](const std::string& path) { return read_install_log(path).to_json(); },
                  c.args.text("path"));
            }),
      plain("links", {},
            [](const CommandContext& c) { return app_links(c.config.settings).to_json(); }),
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

// Drops events, so that bodies can use their sink without a null check when dispatch was given
// none.
class NullSink : public EventSink {
 public:
  void emit(const std::string&, const OrderedJson&) override {}
};

// A reply, not a rejection: the call succeeds and the record inside it says that the install
// failed.
Answer install_failed(const std::string& what) {
  return Answer::reply(
      InstallResult::failed(Failure::of(FailureKind::kSpawn, what).because("task-failed"),
                            CommandResult::failure(what, "Install task failed to run."))
          .to_json());
}

}  // namespace

// These pointers lead back into this object, so it must stay at one address while calls run.
// Values the caller had set in these four fields are replaced.
Dispatcher::Dispatcher(HostConfig config) : config_(std::move(config)) {
  config_.stop = &stop_;
  config_.background = &tasks_;
  config_.page_stops = &page_stops_;
  config_.openers = &openers_;
}

// Raises the stop first, then waits. True means the count reached 0 within the limit, at once if
// nothing was running; false means some call was still unanswered. The signal is not lowered again
// here.
bool Dispatcher::stop_all(std::chrono::milliseconds limit) {
  stop_.raise();
  std::unique_lock lock(running_mutex_);
  return all_answered_.wait_for(lock, limit, [this] { return running_ == 0; });
}

// Running bodies use this object's members, so they must end before it does. No stop is raised
// here: call stop_all first, or this waits for as long as the bodies take.
Dispatcher::~Dispatcher() {
  tasks_.join_all();
}

// `done` is called on the caller's thread when the call is refused early or no task starts,
// otherwise on the task, so it must cope with both.
void Dispatcher::dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                          std::function<void(Answer)> done) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    done(Answer::reject("unknown command `" + std::string(name) + "`"));
    return;
  }
  auto decoded = decode_call_args(spec->call, args);
  if (!decoded) {
    // Arguments that fail to decode reject the call even for the install commands;
    // answers_failure_as_record counts only from here on.
    done(Answer::reject(arg_failure_text(spec->call.name, decoded.error())));
    return;
  }
  auto call_args = std::make_shared<CallArgs>(std::move(*decoded));
  if (!sink)
    sink = std::make_shared<NullSink>();
  // `name` is only a view, and its characters may be gone by the time the task runs.
  const std::string command(name);
  // What the user is told when a body breaks its promise not to throw: a fixed text; the
  // exception's own words are for standard error only.
  auto failed = [spec, command] {
    const std::string text = command + " failed unexpectedly.";
    return spec->answers_failure_as_record ? install_failed(text) : Answer::reject(text);
  };
  // Shared because two paths need it: the task, and the failed start below, which comes after the
  // body has been moved away.
  auto shared_done = std::make_shared<std::function<void(Answer)>>(std::move(done));
  auto answered = [this] {
    // Changing the count under the mutex that stop_all waits with keeps it from missing the
    // wake-up between its check and its sleep.
    std::lock_guard lock(running_mutex_);
    --running_;
    all_answered_.notify_all();
  };
  auto body = [this, spec, call_args, sink, command, failed, shared_done, answered] {
    Answer answer;
    try {
      const HostConfig config = config_.for_one_call();
      Expected<OrderedJson> record =
          spec->body(CommandContext{config, *call_args, *sink, install_});
      if (record) {
        answer = Answer::reply(std::move(*record));
      } else {
        // An argument the body itself refused: for install_cli a refused `source` becomes a failed
        // record, for init_project a refused `path` rejects the call.
        const std::string why = arg_failure_text(command, record.error());
        answer = spec->answers_failure_as_record ? install_failed(why) : Answer::reject(why);
      }
    } catch (const std::exception& e) {
      // A body reports failures inside its record; this only guards the host against a bug.
      std::fprintf(stderr, "%s: unexpected exception: %s\n", command.c_str(), e.what());
      answer = failed();
    } catch (...) {
      // Catches what is not a std::exception, so that the caller still gets an answer and the
      // count still goes down.
      std::fprintf(stderr, "%s: unexpected exception\n", command.c_str());
      answer = failed();
    }
    (*shared_done)(std::move(answer));
    // Counted down only after `done` has returned, so stop_all does not report this call as
    // answered too early. `done` must not throw, or this step is skipped.
    answered();
  };
  {
    // Counted before the start: a quick task could otherwise take the count from 0 to -1, or
    // stop_all could see 0 while a task is already running.
    std::lock_guard lock(running_mutex_);
    ++running_;
  }
  if (tasks_.start(std::move(body)) != 0) {
    // The body that would have counted down will not run, so its 1 is taken back here.
    answered();
    const std::string why = "could not start a thread for command `" + command + "`";
    (*shared_done)(spec->answers_failure_as_record ? install_failed("task could not start: " + why)
                                                   : Answer::reject(why));
  }
}

Answer Dispatcher::dispatch_and_wait(std::string_view name, const Json& args,
                                     std::shared_ptr<EventSink> sink) {
  // Shared because std::function needs a copyable callable and a promise can only be moved. It can
  // be set once, which relies on dispatch calling `done` once.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatch(name, args, std::move(sink), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace corvane
