/*
 * Runs a Python HTTP server as a child process, learns its port from the first line of its stdout
 * and reads its request log back from disk. The constructor writes the routes file before the
 * spawn, then waits for the port line; a failed start, a missing line or an unexpected one ends up
 * in error_. Both files lie in dir_, which must stay declared before process_: it has to exist
 * when the command is built, and the child is then killed before the folder object is destroyed.
 */
#include "fault_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <sstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kListenDeadline = std::chrono::seconds(10);

fs::path routes_file(const fs::path& dir) {
  return dir / "routes.json";
}
fs::path log_file(const fs::path& dir) {
  return dir / "requests.jsonl";
}

Command server_command(const fs::path& dir, const nlohmann::json& routes,
                       const std::optional<Certificate>& tls) {
  write_file(routes_file(dir), routes.dump());
  // -I: the interpreter ignores PYTHON* variables and the user's site packages.
  Command command{"/usr/bin/python3",
                  {"-I", CORVANE_NETWORK_FIXTURES_DIR "/fault_server.py", "--routes",
                   routes_file(dir).string(), "--log", log_file(dir).string()}};
  if (tls) {
    command.args.insert(command.args.end(),
                        {"--cert", tls->cert.string(), "--key", tls->key.string()});
  }
  return command;
}

// The first line of `fd`, or the reason there is none before the deadline.
std::string first_line(int fd, std::string* error) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole line, so output that trickles in cannot extend the wait.
  const auto deadline = Clock::now() + kListenDeadline;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    // Rounded up, so a last fraction of a millisecond still polls for 1 ms instead of counting as
    // expired.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd pfd{fd, POLLIN, 0};
    int ready = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0) {
      *error = "poll: " + os_error_text(errno);
      return {};
    }
    if (ready == 0) {
      *error = "the fault server did not say its port within 10 s";
      return {};
    }
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    // 0 is end of file: stdout was closed before a whole line came.
    if (n <= 0) {
      *error = "the fault server ended before it listened (its error output is above)";
      return {};
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// The N of "port N"; 0 for any other line.
int port_from(std::string_view line) {
  constexpr std::string_view kPrefix = "port ";
  if (!line.starts_with(kPrefix))
    return 0;
  std::string_view digits = line.substr(kPrefix.size());
  int port = 0;
  auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The number must fill the rest of the line: "port 8080" gives 8080, while "port 80x" gives 0
  // because parsing stops at the x. A negative number does pass here; the constructor turns it
  // down with its port_ <= 0 check.
  return problem == std::errc() && end == digits.data() + digits.size() ? port : 0;
}

LoggedRequest to_request(const nlohmann::json& line) {
  LoggedRequest request;
  request.method = line.value("method", "");
  request.path = line.value("path", "");
  request.query = line.value("query", "");
  if (auto headers = line.find("headers"); headers != line.end() && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      // Other value types are skipped, since get<std::string>() would throw on them.
      if (value.is_string())
        request.headers[name] = value.get<std::string>();
    }
  }
  return request;
}

}  // namespace

FaultServer::FaultServer(const nlohmann::json& routes, std::optional<Certificate> tls)
    : tls_(tls.has_value()),
      process_(server_command(dir_.path(), routes, tls), BackgroundChild::Stdout::kPipe) {
  if (!process_.start_error().empty()) {
    error_ = process_.start_error();
    return;
  }
  std::string line = first_line(process_.stdout_fd(), &error_);
  if (!error_.empty())
    return;
  port_ = port_from(line);
  if (port_ <= 0)
    error_ = "the fault server said \"" + line + "\" instead of its port";
}

std::string FaultServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<LoggedRequest> FaultServer::requests() const {
  std::vector<LoggedRequest> requests;
  std::istringstream log(read_file(log_file(dir_.path())));
  std::string line;
  // The server writes each line whole and flushes it before it answers, so a line that does not
  // parse is one being written right now: it belongs to a request not yet answered.
  while (std::getline(log, line)) {
    // With exceptions turned off, a line that does not parse gives a discarded value, for which
    // is_object() is false.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object())
      requests.push_back(to_request(parsed));
  }
  return requests;
}

std::vector<LoggedRequest> FaultServer::requests_for(std::string_view path) const {
  std::vector<LoggedRequest> matching;
  // requests() returns a fresh vector that lives as long as the loop, so its elements can be moved
  // out.
  for (LoggedRequest& request : requests()) {
    if (request.path == path)
      matching.push_back(std::move(request));
  }
  return matching;
}

}  // namespace corvane::testing
