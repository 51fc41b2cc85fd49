#include "shell/url_opener.h"

#include "shell/link_policy.h"
#include "support/platform.h"

namespace corvane {

UrlOpener::UrlOpener(EnvBlock env) : env_(std::move(env)) {}

std::optional<std::string> UrlOpener::open_url(const std::string& url) {
  if (auto refused = opener_refusal(url))
    return refused;
  Command command{opener_program(), {url}};
  command.env = env_;
  // The opener's own messages go to the host's standard error; a pipe nobody drains could stall it.
  const RunOutcome run = openers_.start(command);
  if (run.state == RunOutcome::State::StartFailed)
    return "Failed to start `" + std::string(opener_program()) + "`: " + run.error;
  return std::nullopt;
}

}  // namespace corvane
