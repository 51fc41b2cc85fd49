#include "shell/url_opener.h"

#include "shell/link_policy.h"
#include "support/platform.h"

namespace corvane {

UrlOpener::UrlOpener(EnvBlock env) : env_(std::move(env)) {}

Status UrlOpener::open_url(const std::string& url) {
  if (Status allowed = check_opener_address(url); !allowed)
    return allowed;
  Command command{opener_program(), {url}};
  command.env = env_;
  // The opener's own messages go to the host's standard error; a pipe nobody drains could stall it.
  const RunOutcome run = openers_.start(command);
  if (run.state == RunOutcome::State::StartFailed)
    return Failure::of(FailureKind::kSpawn, std::string(opener_program()), run.error_number);
  return Status();
}

}  // namespace corvane
