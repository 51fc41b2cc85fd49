#include "commands/dispatcher.h"

#include <future>
#include <map>
#include <system_error>

#include "commands/project_commands.h"
#include "environment/prerequisites.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/transcript.h"

namespace corvane {
namespace {

enum class ArgType { String, Boolean };

struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;  // may be left out; a present value must still have the right type
};

struct Args {
  std::map<std::string, std::string> text;
  std::map<std::string, bool> flag;
  InstallControl* install = nullptr;  // the dispatcher's, for the commands that start or stop one
};

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> args;
  // The install: one at a time in the host, and a body that fails to run still answers a
  // CommandResult, as the install dialog expects one.
  bool install;
  std::function<OrderedJson(const HostConfig&, const Args&, EventSink&)> body;
};

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"check_prerequisites",
       {},
       false,
       [](const HostConfig& c, const Args&, EventSink&) { return check_prerequisites(c); }},
      {"install_cli",
       {{"source", ArgType::String, true}},
       true,
       [](const HostConfig& c, const Args& a, EventSink& sink) {
         auto source = a.text.find("source");
         std::shared_ptr<StopSignal> cancel = a.install->begin();
         return install_cli(c, sink,
                            source == a.text.end() ? std::nullopt
                                                   : std::optional<std::string>(source->second),
                            cancel.get())
             .to_json();
       }},
      {"cancel_install",
       {},
       false,
       [](const HostConfig&, const Args& a, EventSink&) {
         // The install itself answers with the outcome; this only says whether one was running.
         if (!a.install->cancel())
           return CommandResult::failure("No install is running.").to_json();
         return CommandResult{true, "Cancelling the install…", "", std::nullopt}.to_json();
       }},
      {"fix_cli_path",
       {},
       false,
       [](const HostConfig& c, const Args&, EventSink&) { return fix_cli_path(c).to_json(); }},
      {"init_project",
       {{"path", ArgType::String}, {"name", ArgType::String}, {"force", ArgType::Boolean}},
       false,
       [](const HostConfig& c, const Args& a, EventSink&) {
         return init_project(c, a.text.at("path"), a.text.at("name"), a.flag.at("force")).to_json();
       }},
      {"gather_extract",
       {{"path", ArgType::String}, {"requirements", ArgType::String}, {"stub", ArgType::Boolean}},
       false,
       [](const HostConfig& c, const Args& a, EventSink&) {
         return gather_extract(c, a.text.at("path"), a.text.at("requirements"), a.flag.at("stub"))
             .to_json();
       }},
      {"gather_apply",
       {{"path", ArgType::String}, {"force", ArgType::Boolean}},
       false,
       [](const HostConfig& c, const Args& a, EventSink&) {
         return gather_apply(c, a.text.at("path"), a.flag.at("force")).to_json();
       }},
      {"gather_saved_outline",
       {{"path", ArgType::String}},
       false,
       [](const HostConfig&, const Args& a, EventSink&) {
         auto outline = gather_saved_outline(a.text.at("path"));
         return outline ? to_ordered_json(*outline) : OrderedJson(nullptr);
       }},
      {"open_folder",
       {{"path", ArgType::String}},
       false,
       [](const HostConfig& c, const Args& a, EventSink&) {
         return open_folder(c, a.text.at("path")).to_json();
       }},
      {"read_install_log",
       {{"path", ArgType::String}},
       false,
       [](const HostConfig&, const Args& a, EventSink&) {
         return read_install_log(a.text.at("path")).to_json();
       }},
      {"links",
       {},
       false,
       [](const HostConfig& c, const Args&, EventSink&) {
         return app_links(c.settings).to_json();
       }},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table()) {
    if (name == spec.name)
      return &spec;
  }
  return nullptr;
}

// Decodes in table order; the first missing or mistyped argument is the error.
std::optional<std::string> decode_args(const CommandSpec& spec, const Json& args, Args& out) {
  for (const auto& arg : spec.args) {
    const std::string prefix =
        std::string("invalid args `") + arg.key + "` for command `" + spec.name + "`: ";
    if (!args.is_object() || !args.contains(arg.key)) {
      if (arg.optional)
        continue;
      return prefix + "missing required key " + arg.key;
    }
    const Json& value = args.at(arg.key);
    if (arg.type == ArgType::String) {
      if (!value.is_string())
        return prefix + "expected a string";
      // No program argument or file name can hold a NUL: it would silently cut the text.
      if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
        return prefix + "contains a NUL character";
      out.text[arg.key] = value.get<std::string>();
    } else {
      if (!value.is_boolean())
        return prefix + "expected a boolean";
      out.flag[arg.key] = value.get<bool>();
    }
  }
  return std::nullopt;
}

class NullSink : public EventSink {
 public:
  void emit(const std::string&, const OrderedJson&) override {}
};

Answer install_failed(const std::string& what) {
  return Answer::reply(CommandResult::failure(what, "Install task failed to run.").to_json());
}

}  // namespace

Dispatcher::Dispatcher(HostConfig config) : config_(std::move(config)) {}

Dispatcher::~Dispatcher() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) {
    if (t.thread.joinable())
      t.thread.join();
  }
}

void Dispatcher::dispatch(std::string_view name, const Json& args, std::shared_ptr<EventSink> sink,
                          std::function<void(Answer)> done) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    done(Answer::reject("unknown command `" + std::string(name) + "`"));
    return;
  }
  auto decoded = std::make_shared<Args>();
  if (auto error = decode_args(*spec, args, *decoded)) {
    done(Answer::reject(*error));
    return;
  }
  decoded->install = &install_;
  if (!sink)
    sink = std::make_shared<NullSink>();
  // The page disables its buttons during an install, but the host does not rely on that: two
  // installs would share one work directory.
  if (spec->install && install_running_.exchange(true)) {
    done(Answer::reject("an install is already running"));
    return;
  }
  const std::string command(name);
  auto body = [this, spec, decoded, sink, command]() -> Answer {
    Answer answer;
    try {
      answer = Answer::reply(spec->body(config_.for_one_call(), *decoded, *sink));
    } catch (const std::exception& e) {
      // A body reports failures inside its record; this only guards the host against a bug.
      answer = spec->install ? install_failed(std::string("task failed: ") + e.what())
                             : Answer::reject("command `" + command + "` failed: " + e.what());
    } catch (...) {
      answer = spec->install ? install_failed("task failed: unknown error")
                             : Answer::reject("command `" + command + "` failed");
    }
    // Cleared before the answer goes out, so the page may start the next install at once.
    if (spec->install)
      install_running_ = false;
    return answer;
  };
  auto shared_done = std::make_shared<std::function<void(Answer)>>(std::move(done));
  if (!start_task(std::move(body), [shared_done](Answer a) { (*shared_done)(std::move(a)); })) {
    if (spec->install)
      install_running_ = false;
    const std::string why = "could not start a thread for command `" + command + "`";
    (*shared_done)(spec->install ? install_failed("task could not start: " + why)
                                 : Answer::reject(why));
  }
}

bool Dispatcher::start_task(std::function<Answer()> body, std::function<void(Answer)> done) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::vector<Task> ended;
  std::lock_guard lock(tasks_mutex_);
  // Threads of commands that have answered are joined here, so they do not pile up.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (*it->finished) {
      ended.push_back(std::move(*it));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : ended)
    t.thread.join();
  try {
    tasks_.push_back(Task{std::thread([body = std::move(body), done = std::move(done), finished] {
                            done(body());
                            *finished = true;
                          }),
                          finished});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

Answer Dispatcher::dispatch_and_wait(std::string_view name, const Json& args,
                                     std::shared_ptr<EventSink> sink) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatch(name, args, std::move(sink), [promise](Answer a) { promise->set_value(std::move(a)); });
  return future.get();
}

}  // namespace corvane
