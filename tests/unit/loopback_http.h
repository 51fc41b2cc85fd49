// A tiny HTTP/1.1 server on 127.0.0.1 for tests: fixed bytes per path, one connection at a time,
// every request recorded. It runs on its own thread from construction to destruction.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace corvane::testing {

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  // Announces more bytes than `body`, sends `body`, then sends nothing more until the client
  // gives up: a server that has stalled mid-download.
  bool stall = false;
};

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

class LoopbackHttpServer {
 public:
  // Paths not in `routes` answer 404.
  explicit LoopbackHttpServer(std::map<std::string, HttpResponse> routes);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string base_url() const;
  std::vector<HttpRequest> requests() const;

 private:
  void serve();
  void answer(int client);
  void wait_for_hang_up(int client);

  const std::map<std::string, HttpResponse> routes_;
  UniqueFd listener_;
  UniqueFd wake_read_, wake_write_;  // a byte here ends the serving thread
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace corvane::testing
