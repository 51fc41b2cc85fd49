#include "lib/app.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <thread>

#include "commands/dispatcher.h"
#include "lib/app_config.h"
#include "lib/check_command.h"
#include "lib/command_line.h"
#include "lib/process_start.h"
#include "lib/setup_hook.h"
#include "shell/shell.h"
#include "support/child_groups.h"
#include "support/thread_keeper.h"

namespace corvane {
namespace {

// Exit status of a start-up failure inside the context thread, and of that thread's absence.
constexpr int kContextFailureStatus = 101;

// The context thread gets a main thread's stack; a secondary thread's default can be as small
// as 512 KiB.
constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

// How long the tools of running commands get to end after SIGTERM before SIGKILL.
constexpr std::chrono::milliseconds kChildGrace{300};
// How long a cancelled install gets to end its tools and remove what it half made.
constexpr std::chrono::milliseconds kInstallStopLimit{5000};

// Cancels a running install as its Cancel button does and waits until it has ended: its tools
// are gone, a half-made `cvn` link and its work folder removed, and no fallback has started.
void stop_install(Dispatcher& dispatcher) {
  const auto until = std::chrono::steady_clock::now() + kInstallStopLimit;
  while (std::chrono::steady_clock::now() < until) {
    // The cancel answers ok for as long as an install holds its cancel signal.
    Answer answer = dispatcher.dispatch_and_wait("cancel_install", Json::object(), nullptr);
    if (answer.rejected || !answer.value.is_object() || answer.value.value("ok", false) != true)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void run_app(int argc, char** argv) {
  prepare_process();
  const CommandLine line =
      parse_command_line(argc, argv, shell_supports_automation(), app_config().version);
  switch (line.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
      // A lost write (a full disk, a closed pipe) is a failure, not a silent success.
      std::fputs(line.text.c_str(), stdout);
      exit_now(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
    case CommandLine::Action::Check: {
      // Before anything of the shell: the check needs no display.
      const CheckOutput check = run_check_command(HostConfig{}, line.json);
      std::fputs(check.text.c_str(), stdout);
      exit_now(std::fflush(stdout) == 0 && !std::ferror(stdout) ? check.status : kCheckNotReady);
    }
    case CommandLine::Action::Error:
      std::fprintf(stderr, "%s\n", line.text.c_str());
      exit_now(2);
    case CommandLine::Action::Run:
      break;
  }
  ShellOptions options;
  options.automation = line.automation;
  prepare_shell_process(options);

  std::optional<AppContext> context;
  std::string failure;
  ThreadKeeper context_thread(kContextStackSize);
  const bool started = context_thread.start([&] {
    try {
      context = build_app_context(&failure);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }) == 0;
  context_thread.join_all();
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    exit_now(kContextFailureStatus);
  }
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 failure.c_str());
    exit_now(kContextFailureStatus);
  }

  Dispatcher dispatcher;
  ShellHooks hooks{run_setup_hook, handle_menu_event, &dispatcher};
  std::unique_ptr<Shell> shell;
  std::optional<std::string> failed;
  try {
    shell = create_shell(*context, hooks, options);
    failed = shell->run();
  } catch (const std::exception& e) {
    failed = std::string("error while running the application: ") + e.what();
  }
  if (failed) {
    std::fprintf(stderr, "%s\n", failed->c_str());
    exit_now(1);
  }
  // The window is closed (by the user, or by SIGINT, SIGTERM or SIGHUP), so the application is
  // done. Closing it during an install is a cancel. Other work still in progress (a CLI run) is
  // not waited for: leaving scope would run the dispatcher's destructor, which joins command
  // threads and could keep a closed window's process alive for minutes, and would destroy the
  // shell while those threads may still hand it answers. The tools those commands started are
  // ended instead of left running without a window. Nothing is saved at exit, so end here
  // without unwinding.
  stop_install(dispatcher);
  end_child_process_groups(kChildGrace);
  const int signal = shell->stopped_by_signal();
  exit_now(signal ? 128 + signal : 0);
}

}  // namespace corvane
