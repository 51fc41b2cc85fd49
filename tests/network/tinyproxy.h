// Debian's tinyproxy on 127.0.0.1 for one test: a real HTTP proxy (CONNECT to any port too)
// that can also refuse every client or ask for credentials.
#pragma once

#include <optional>
#include <string>

#include "background_child.h"
#include "fault_server.h"
#include "test_support.h"

namespace corvane::testing {

struct ProxyCredentials {
  std::string user;
  std::string password;
};

struct TinyproxyOptions {
  // Every client is turned away with 403, as by a proxy meant for other machines.
  bool deny_every_client = false;
  // A client that does not send these is asked for them with 407.
  std::optional<ProxyCredentials> basic_auth;
};

class Tinyproxy {
 public:
  // Returns once the proxy accepts connections, or once it is known that it will not (error()).
  explicit Tinyproxy(const TinyproxyOptions& options = {});
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  // Why the proxy is not listening; empty when it is.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT", without credentials.
  std::string url() const;
  // Its log so far: connections, refusals, the requests it passed on.
  std::string log() const;

 private:
  std::string log_excerpt() const;

  TempDir dir_;
  int port_;
  BackgroundChild process_;
  std::string error_;
};

// Whether a request reached the server through tinyproxy, which adds its Via header.
bool via_tinyproxy(const LoggedRequest& request);

}  // namespace corvane::testing
