#include "loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/text.h"

namespace corvane::testing {
namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr int kClientTimeoutMs = 5000;  // a stalled client cannot hold the server for long

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads up to the blank line ending the request head; empty when the client gives up or stalls.
std::string read_head(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeaderBytes) {
    pollfd pfd{client, POLLIN, 0};
    if (poll(&pfd, 1, kClientTimeoutMs) <= 0)
      return {};
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return {};
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

HttpRequest parse_head(const std::string& head) {
  HttpRequest request;
  size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  size_t first_space = request_line.find(' ');
  size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  if (first_space != std::string::npos)
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos)
      break;
    std::string line = head.substr(pos, end - pos);
    if (size_t colon = line.find(':'); colon != std::string::npos)
      request.headers[ascii_lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    pos = end + 2;
  }
  return request;
}

void send_all(int client, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd pfd{client, POLLOUT, 0};
    if (poll(&pfd, 1, kClientTimeoutMs) <= 0)
      return;
    ssize_t n = send(client, bytes.data(), bytes.size(), kSendFlags);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, HttpResponse> routes)
    : routes_(std::move(routes)) {
  listener_.reset(socket(AF_INET, SOCK_STREAM, 0));
  if (!listener_.valid())
    throw std::runtime_error("socket: " + os_error_text(errno));
  fcntl(listener_.get(), F_SETFD, FD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_.get(), 16) != 0 ||
      getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("listen on loopback: " + os_error_text(errno));
  }
  port_ = ntohs(addr.sin_port);
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe: " + os_error_text(errno));
  wake_read_.reset(fds[0]);
  wake_write_.reset(fds[1]);
  fcntl(wake_read_.get(), F_SETFD, FD_CLOEXEC);
  fcntl(wake_write_.get(), F_SETFD, FD_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  char byte = 0;
  while (write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

std::string LoopbackHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents != 0)
      return;
    if (fds[0].revents & POLLIN) {
      UniqueFd client(accept(listener_.get(), nullptr, nullptr));
      if (client.valid()) {
        fcntl(client.get(), F_SETFD, FD_CLOEXEC);
        answer(client.get());
      }
    }
  }
}

void LoopbackHttpServer::wait_for_hang_up(int client) {
  char buffer[512];
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents != 0)
      return;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EINTR))
      return;
  }
}

void LoopbackHttpServer::answer(int client) {
  std::string head = read_head(client);
  if (head.empty())
    return;
  HttpRequest request = parse_head(head);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  HttpResponse response{404, "not found\n", "text/plain"};
  if (auto it = routes_.find(request.target); it != routes_.end())
    response = it->second;
  std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      reason_phrase(response.status) +
                      "\r\nContent-Type: " + response.content_type + "\r\nContent-Length: " +
                      std::to_string(response.body.size() + (response.stall ? 1024 * 1024 : 0)) +
                      "\r\nConnection: close\r\n\r\n";
  send_all(client, reply);
  if (request.method != "HEAD")
    send_all(client, response.body);
  if (response.stall)
    wait_for_hang_up(client);
  shutdown(client, SHUT_WR);
}

}  // namespace corvane::testing
