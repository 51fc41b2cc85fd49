#include "shell/url_opener.h"

#include <memory>

#include "shell/link_policy.h"
#include "support/platform.h"

namespace corvane {

UrlOpener::UrlOpener(EnvBlock env) : env_(std::move(env)) {}

UrlOpener::~UrlOpener() {
  reapers_.join_all();
}

std::optional<std::string> UrlOpener::open_url(const std::string& url) {
  if (auto refused = opener_refusal(url))
    return refused;
  Command command{opener_program(), {url}};
  command.env = env_;
  // The opener's own messages go to the host's standard error; a pipe nobody drains could stall it.
  SpawnResult started =
      spawn(command, SpawnOptions{StdinMode::Null, OutputMode::Inherit, OutputMode::Inherit});
  if (!started.child)
    return "Failed to start `" + std::string(opener_program()) + "`: " + started.error;
  // Without a thread to spare, the child's own destructor reaps it, here and now.
  auto child = std::make_shared<Child>(std::move(*started.child));
  reapers_.start_or_run([child] {
    std::string error;
    child->wait(&error);
  });
  return std::nullopt;
}

}  // namespace corvane
