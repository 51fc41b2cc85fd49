// corvane-dispatch NAME [ARGS_JSON]: runs one command through the window's dispatcher.
// stdout: the answer as one compact JSON line. stderr: one JSON line per event, except that an
// install's transcript is announced as the plain line "transcript: PATH".
// Exit 0 when answered, 2 when the bridge rejects the call (its error text last on stderr).
//
// For tests of fake machines the runner also reads CORVANE_DISPATCH_ROOT (every fixed tool
// directory placed under that folder) and CORVANE_DISPATCH_SETTINGS (a JSON object overriding
// build settings by name). The application itself reads neither.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "commands/dispatcher.h"
#include "support/bounded_json.h"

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
  return true;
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
  corvane::Answer answer;
  {
    corvane::Dispatcher dispatcher(config);
    answer = dispatcher.dispatch_and_wait(argv[1], args, std::make_shared<StderrSink>());
  }
  if (answer.rejected) {
    std::fprintf(stderr, "%s\n", answer.error.c_str());
    return 2;
  }
  std::string text = corvane::to_json_text(answer.value) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
