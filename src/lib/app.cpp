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
#include "lib/terminal_install.h"
#include "shell/shell.h"
#include "shell/shell_failure.h"
#include "support/thread_keeper.h"

namespace corvane {
namespace {

// Exit status of a start-up failure inside the context thread, and of that thread's absence.
constexpr int kContextFailureStatus = 101;

// The context thread gets a main thread's stack; a secondary thread's default can be as small
// as 512 KiB.
constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

// How long a stopped command (a cancelled install) gets to answer: it ends its tools and removes
// what it half made.
constexpr std::chrono::milliseconds kStopLimit{5000};

}  // namespace

void run_app(int argc, char** argv) {
  prepare_process();
  const Expected<CommandLine> parsed =
      parse_command_line(argc, argv, shell_supports_automation(), app_config().version);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", command_line_failure_text(parsed.error()).c_str());
    exit_now(2);
  }
  const CommandLine& line = *parsed;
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
    case CommandLine::Action::Install:
    case CommandLine::Action::Repair:
    case CommandLine::Action::Uninstall: {
      // Before anything of the shell, as --check: no window and no display.
      const TerminalAction action =
          line.action == CommandLine::Action::Install  ? TerminalAction::kInstall
          : line.action == CommandLine::Action::Repair ? TerminalAction::kRepair
                                                       : TerminalAction::kUninstall;
      const int status = run_terminal_action(HostConfig{}.for_one_call(), action, line.source);
      exit_now(std::fflush(stdout) == 0 ? status : kTerminalFailed);
    }
    case CommandLine::Action::Run:
      break;
  }
  ShellOptions options;
  options.automation = line.automation;
  prepare_shell_process(options);

  std::optional<AppContext> context;
  std::string failure;  // the words for standard error, made once here
  ThreadKeeper context_thread(kContextStackSize);
  const bool started = context_thread.start([&] {
    try {
      Expected<AppContext> built = build_app_context();
      if (built)
        context = std::move(*built);
      else
        failure = asset_failure_text(built.error());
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
  std::string failed;  // the words for standard error, made once here
  try {
    shell = create_shell(*context, hooks, options);
    if (Status ran = shell->run(); !ran)
      failed = start_failure_text(ran.error());
  } catch (const std::exception& e) {
    failed = std::string("error while running the application: ") + e.what();
  }
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    exit_now(1);
  }
  // The window is closed (by the user, or by SIGINT, SIGTERM or SIGHUP), so the application is
  // done. Every command's tools end with their groups, each run ending its own; closing during an
  // install is a cancel, which removes what it half made. The commands get a bounded time to
  // answer; leaving scope would run the dispatcher's destructor, which joins command threads
  // without a limit, and would destroy the shell while those threads may still hand it answers.
  // Nothing is saved at exit, so end here without unwinding.
  dispatcher.stop_all(kStopLimit);
  const int signal = shell->stopped_by_signal();
  exit_now(signal ? 128 + signal : 0);
}

}  // namespace corvane
