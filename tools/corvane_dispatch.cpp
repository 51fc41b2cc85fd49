// corvane-dispatch NAME [ARGS_JSON]: runs one command through the window's dispatcher.
// stdout: the answer as one compact JSON line. stderr: one JSON line per event, except that an
// install's transcript is announced as the plain line "transcript: PATH".
// Exit 0 when answered, 2 when the bridge rejects the call (its error text last on stderr).
// SIGINT, SIGTERM or SIGHUP cancel a running install as its Cancel button does (its answer is
// still printed), end the process groups of every other tool still running, and exit with 128 +
// the signal's number.
//
// For tests of fake machines the runner also reads CORVANE_DISPATCH_ROOT (every fixed tool
// directory placed under that folder) and CORVANE_DISPATCH_SETTINGS (a JSON object overriding
// build settings by name). The application itself reads neither.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "commands/dispatcher.h"
#include "support/bounded_json.h"
#include "support/platform.h"
#include "support/process.h"

namespace {

class StderrSink : public corvane::EventSink {
 public:
  void emit(const std::string& event, const corvane::OrderedJson& payload) override {
    std::string text;
    if (event == "install-transcript" && payload.contains("path") && payload["path"].is_string()) {
      text = "transcript: " + payload["path"].get<std::string>() + "\n";
    } else {
      corvane::OrderedJson line = corvane::OrderedJson::object();
      line["event"] = event;
      line["payload"] = payload;
      text = corvane::to_json_text(line) + "\n";
    }
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

bool apply_setting_overrides(corvane::Settings& s, const char* text) {
  auto parsed = corvane::parse_bounded_json(text);
  auto* value = std::get_if<corvane::Json>(&parsed);
  if (!value || !value->is_object())
    return false;
  const corvane::Json& j = *value;
  auto take = [&](const char* key, std::string& field) {
    if (j.contains(key) && j[key].is_string())
      field = j[key].get<std::string>();
  };
  take("docs_site", s.docs_site);
  take("cli_repo", s.cli_repo);
  take("raw_host", s.raw_host);
  take("python_downloads", s.python_downloads);
  take("macos_installer", s.macos_installer);
  take("dev_checkout", s.dev_checkout);
  take("package_index", s.package_index);
  auto take_count = [&](const char* key, auto& field) {
    if (j.contains(key) && j[key].is_number_unsigned())
      field = j[key].get<std::remove_reference_t<decltype(field)>>();
  };
  take_count("download_connect_seconds", s.download_connect_seconds);
  take_count("download_stall_seconds", s.download_stall_seconds);
  take_count("download_retries", s.download_retries);
  take_count("download_retry_seconds", s.download_retry_seconds);
  take_count("download_deadline_seconds", s.download_deadline_seconds);
  take_count("download_max_bytes", s.download_max_bytes);
  take_count("unpack_max_bytes", s.unpack_max_bytes);
  take_count("index_check_seconds", s.index_check_seconds);
  return true;
}

// The write end of the self-pipe that turns a signal into a byte the main loop reads. A signal
// handler can reach nothing else.
int signal_pipe_write = -1;

void on_stop_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(signal_pipe_write, &byte, 1);
  errno = saved;
}

// The signals that stop the runner, read from a self-pipe.
class StopSignals {
 public:
  StopSignals() {
    int fds[2];
    if (!corvane::make_cloexec_pipe(fds))
      return;
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    fcntl(write_end_.get(), F_SETFL, fcntl(write_end_.get(), F_GETFL) | O_NONBLOCK);
    signal_pipe_write = write_end_.get();
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      sigaction(sig, &action, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return read_end_.get(); }

  // The signal that arrived, if one did.
  std::optional<int> take() const {
    unsigned char byte = 0;
    if (read(read_end_.get(), &byte, 1) == 1)
      return byte;
    return std::nullopt;
  }

 private:
  corvane::UniqueFd read_end_, write_end_;
};

// Waits for the answer (the `done` signal) or a stop signal, whichever comes first.
std::optional<int> wait_for(const corvane::StopSignal& done, const StopSignals& signals) {
  pollfd fds[2] = {{done.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
  while (!done.raised()) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      break;
    if (fds[1].revents & POLLIN) {
      if (auto sig = signals.take())
        return sig;
    }
  }
  return std::nullopt;
}

// How long a stopped command (a cancelled install) gets to answer.
constexpr std::chrono::milliseconds kStopLimit{5000};

void print_answer(const corvane::Answer& answer) {
  if (answer.rejected) {
    std::fprintf(stderr, "%s\n", answer.error.c_str());
    return;
  }
  std::string text = corvane::to_json_text(answer.value) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: corvane-dispatch NAME [ARGS_JSON]\n");
    return 2;
  }
  corvane::HostConfig config;
  if (const char* root = std::getenv("CORVANE_DISPATCH_ROOT")) {
    config.layout = config.layout.rooted_at(root);
  }
  if (const char* overrides = std::getenv("CORVANE_DISPATCH_SETTINGS")) {
    if (!apply_setting_overrides(config.settings, overrides)) {
      std::fprintf(stderr, "CORVANE_DISPATCH_SETTINGS is not a JSON object\n");
      return 2;
    }
  }
  corvane::Json args = corvane::Json::object();
  if (argc == 3) {
    auto parsed = corvane::parse_bounded_json(argv[2]);
    if (auto* refused = std::get_if<corvane::JsonRefusal>(&parsed)) {
      std::fprintf(stderr, "ARGS_JSON is not accepted: %s\n", refused->reason.c_str());
      return 2;
    }
    args = std::move(std::get<corvane::Json>(parsed));
  }
  // Before any thread starts, so every thread shares the handlers.
  const StopSignals signals;
  corvane::Answer answer;
  {
    corvane::Dispatcher dispatcher(config);
    auto sink = std::make_shared<StderrSink>();
    // Set before `done` rises; read only after it has.
    auto answered = std::make_shared<corvane::Answer>();
    auto done = std::make_shared<corvane::StopSignal>();
    dispatcher.dispatch(argv[1], args, sink, [answered, done](corvane::Answer a) {
      *answered = std::move(a);
      done->raise();
    });
    if (std::optional<int> sig = wait_for(*done, signals)) {
      // Every child ends with its group; an install is cancelled as by its Cancel button, removes
      // what it half made and answers.
      dispatcher.stop_all(kStopLimit);
      if (done->raised())
        print_answer(*answered);
      std::fflush(stdout);
      std::fflush(stderr);
      // Not through the dispatcher's destructor: it would wait for every command's thread.
      _exit(128 + *sig);
    }
    answer = std::move(*answered);
  }
  print_answer(answer);
  return answer.rejected ? 2 : 0;
}
