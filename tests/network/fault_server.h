// fault_server.py on 127.0.0.1 for one test: the routes it serves are given as JSON (see the
// script for what a route can do), and every request it was sent can be read back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "background_child.h"
#include "self_signed_certificate.h"
#include "test_support.h"

namespace corvane::testing {

struct LoggedRequest {
  std::string method;
  std::string path;                            // without the query
  std::string query;                           // without the "?"
  std::map<std::string, std::string> headers;  // names in lower case
};

class FaultServer {
 public:
  // Serves HTTPS with `tls`, plain HTTP without it. Returns once the server listens, or once it
  // is known that it will not (see error()).
  explicit FaultServer(const nlohmann::json& routes, std::optional<Certificate> tls = std::nullopt);
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // Why the server is not listening; empty when it is.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS), without a trailing slash.
  std::string base_url() const;
  // Every request received so far, in the order they came in; answered or not.
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_for(std::string_view path) const;

 private:
  TempDir dir_;
  bool tls_;
  BackgroundChild process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace corvane::testing
