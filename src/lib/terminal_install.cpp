#include "lib/terminal_install.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/event_sink.h"
#include "installer/cli_path.h"
#include "installer/install_command.h"
#include "installer/progress.h"
#include "installer/transcript.h"
#include "installer/uninstall.h"
#include "support/process.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr int kBarWidth = 20;

// Control characters of a tool's line would steer the terminal; a secret in it is not shown.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : hide_credentials(text)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  return out;
}

// Install progress in a terminal: one line redrawn in place, or plain lines for a pipe or file.
class TerminalProgress : public EventSink {
 public:
  explicit TerminalProgress(bool redraw) : redraw_(redraw) {}

  void emit(const std::string& event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    if (event == kTranscriptEvent && payload.contains("path")) {
      transcript_ = payload["path"].get<std::string>();
      return;
    }
    if (event == kCliPathEvent) {
      path_gap_ = payload;
      return;
    }
    if (event != kInstallProgressEvent)
      return;
    const std::string stage = payload.value("stage", "");
    const int percent = payload.value("percent", 0);
    const std::string line = shown(payload.value("line", ""));
    if (redraw_) {
      const int filled = percent * kBarWidth / 100;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(kBarWidth - filled), '-');
      std::string text = stage + " " + std::to_string(percent) + "% [" + bar + "] " + line;
      // The line stays within a usual terminal's width, so the redraw never wraps.
      if (text.size() > 100)
        text.resize(100);
      std::fprintf(stdout, "\r\033[K%s", text.c_str());
      drawn_ = true;
    } else {
      if (stage == last_stage_ && percent == last_percent_ && line == last_line_)
        return;
      std::fprintf(stdout, "%s %d%%: %s\n", stage.c_str(), percent, line.c_str());
    }
    last_stage_ = stage;
    last_percent_ = percent;
    last_line_ = line;
    std::fflush(stdout);
  }

  // Ends the redrawn line, so what follows starts on a line of its own.
  void finish() {
    std::lock_guard lock(mutex_);
    if (drawn_)
      std::fputs("\n", stdout);
    drawn_ = false;
  }
  std::string transcript() {
    std::lock_guard lock(mutex_);
    return transcript_;
  }
  // A terminal has no "Add to PATH" button: the line to paste instead of the window's hint, on
  // a line of its own so the command stays whole for copying.
  struct PathHint {
    std::string why;
    std::string command_line;
  };
  std::optional<PathHint> path_hint() {
    std::lock_guard lock(mutex_);
    if (!path_gap_.contains("command"))
      return std::nullopt;
    return PathHint{"Your login shell (" + path_gap_.value("shell", "") +
                        ") does not find `cvn`: " + path_gap_.value("folder", "") +
                        " is missing from its PATH. To add it, run:",
                    "    " + path_gap_.value("command", "")};
  }

 private:
  std::mutex mutex_;
  bool redraw_;
  bool drawn_ = false;
  std::string last_stage_, last_line_;
  int last_percent_ = -1;
  std::string transcript_;
  OrderedJson path_gap_ = OrderedJson::object();
};

// SIGINT taken by a thread of its own (blocked everywhere else), which raises the cancel: the
// install then ends its tools and removes what it half made, as with the Cancel button.
class InterruptWatch {
 public:
  explicit InterruptWatch(StopSignal& cancel) : cancel_(cancel) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    watcher_ = std::thread([this] {
      int signal = 0;
      while (sigwait(&set_, &signal) == 0) {
        if (done_.raised())
          return;
        cancel_.raise();
      }
    });
  }
  ~InterruptWatch() {
    done_.raise();
    pthread_kill(watcher_.native_handle(), SIGINT);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  StopSignal& cancel_;
  StopSignal done_;
  sigset_t set_{}, old_{};
  std::thread watcher_;
};

void print_failure(const CommandResult& result) {
  if (!result.stderr_text.empty())
    std::fprintf(stdout, "%s\n", shown(result.stderr_text).c_str());
  if (result.hint)
    std::fprintf(stdout, "%s\n", shown(*result.hint).c_str());
}

}  // namespace

int run_terminal_action(const HostConfig& config, TerminalAction action,
                        const std::optional<std::string>& source) {
  if (action == TerminalAction::kUninstall) {
    const UninstallResult removed = uninstall_cli(config);
    for (const auto& what : removed.removed)
      std::fprintf(stdout, "Removed %s\n", shown(what).c_str());
    if (!removed.result.ok) {
      print_failure(removed.result);
      return kTerminalFailed;
    }
    if (removed.result.hint)
      std::fprintf(stdout, "%s\n", shown(*removed.result.hint).c_str());
    return kTerminalOk;
  }

  StopSignal cancel(config.stop);
  TerminalProgress progress(isatty(STDOUT_FILENO) == 1);
  InstallResult answer;
  {
    InterruptWatch watch(cancel);
    answer = install_cli(config, progress, source, &cancel);
  }
  const CommandResult& result = answer.result;
  progress.finish();
  const std::string transcript = progress.transcript();
  if (answer.ok()) {
    if (auto path_hint = progress.path_hint()) {
      std::fprintf(stdout, "%s\n%s\n", shown(path_hint->why).c_str(),
                   shown(path_hint->command_line).c_str());
    } else if (result.hint) {
      std::fprintf(stdout, "%s\n", shown(*result.hint).c_str());
    }
    if (!transcript.empty())
      std::fprintf(stdout, "Transcript: %s\n", shown(transcript).c_str());
    return kTerminalOk;
  }
  print_failure(result);
  if (!transcript.empty())
    std::fprintf(stdout, "Transcript: %s\n", shown(transcript).c_str());
  return answer.outcome == InstallOutcome::kCancelled ? kTerminalCancelled : kTerminalFailed;
}

}  // namespace corvane
