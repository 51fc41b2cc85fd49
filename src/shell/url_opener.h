// The system opener (xdg-open, or open on macOS) started with an address as its one argument,
// in the plain child environment: a browser or file manager needs none of the tools' settings.
// The caller never waits for the opener: it runs in the background within a time limit.
#pragma once

#include <string>

#include "core/expected.h"
#include "support/environ.h"
#include "support/process.h"

namespace corvane {

class UrlOpener {
 public:
  explicit UrlOpener(EnvBlock env = EnvBlock::for_children());
  UrlOpener(const UrlOpener&) = delete;
  UrlOpener& operator=(const UrlOpener&) = delete;

  // Opens an http, https, mailto or tel address: done once the opener started, else the
  // refused scheme or the opener's start failure (kSpawn).
  Status open_url(const std::string& url);

 private:
  EnvBlock env_;
  BackgroundRuns openers_;  // last: ends and reaps the openers before the rest goes away
};

}  // namespace corvane
