/*
 * Runs tinyproxy as a child process on a loopback port and holds the constructor until that port
 * takes a connection. The constructor picks a port, writes a configuration into the object's own
 * temporary folder, starts the program on it and then polls, ending with the port open or with
 * error_ set. The log sits in the same folder and is quoted in the messages about a failed start.
 */
#include "tinyproxy.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kListenDeadline = std::chrono::seconds(10);

fs::path log_file(const fs::path& dir) {
  return dir / "tinyproxy.log";
}

// Without ConnectPort lines tinyproxy tunnels to any port, which the loopback servers need.
// Without User it stays the user that started it (it warns as root, and runs), and in the
// foreground it needs no PidFile.
std::string config_text(const fs::path& dir, int port, const TinyproxyOptions& options) {
  std::string text = "Port " + std::to_string(port) +
                     "\n"
                     "Listen 127.0.0.1\n"
                     "LogFile \"" +
                     log_file(dir).string() +
                     "\"\n"
                     "LogLevel Info\n";
  text += options.deny_every_client ? "Deny 0.0.0.0/0\n" : "Allow 127.0.0.1\n";
  if (options.basic_auth)
    text += "BasicAuth " + options.basic_auth->user + " " + options.basic_auth->password + "\n";
  return text;
}

Command proxy_command(const fs::path& dir, int port, const TinyproxyOptions& options) {
  fs::path config = dir / "tinyproxy.conf";
  write_file(config, config_text(dir, port, options));
  return Command{"/usr/bin/tinyproxy", {"-d", "-c", config.string()}};
}

// Each probe opens a new socket, because POSIX leaves a socket's state unspecified after a failed
// connect.
bool accepts_connections(int port) {
  UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return socket_fd.valid() &&
         connect(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

// The command needs the folder and the port, so dir_ and port_ must stay declared before process_:
// members are initialized in declaration order, whatever this list says.
Tinyproxy::Tinyproxy(const TinyproxyOptions& options)
    : port_(closed_loopback_port()),
      process_(proxy_command(dir_.path(), port_, options), BackgroundChild::Stdout::kInherit) {
  error_ = process_.start_error();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kListenDeadline;
  // A start error skips the loop. The port is tried before the deadline is looked at, so a proxy
  // that opens late but answers the last probe still counts as started.
  while (error_.empty() && !accepts_connections(port_)) {
    if (process_.exited()) {
      error_ = "tinyproxy ended before it listened (its error output is above)" + log_excerpt();
    } else if (Clock::now() > deadline) {
      error_ = "tinyproxy did not listen within 10 s" + log_excerpt();
    } else {
      // It listens within milliseconds of starting; there is nothing to wait on but the port.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

std::string Tinyproxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string Tinyproxy::log() const {
  return read_file(log_file(dir_.path()));
}

std::string Tinyproxy::log_excerpt() const {
  std::string text = log();
  return text.empty() ? "" : "; its log:\n" + text;
}

bool via_tinyproxy(const LoggedRequest& request) {
  auto via = request.headers.find("via");
  // A Via value also carries a protocol version, as in "1.1 tinyproxy", hence a substring search.
  return via != request.headers.end() && via->second.find("tinyproxy") != std::string::npos;
}

}  // namespace corvane::testing
