/*
 * Builds the throwaway surroundings for tests that start real child processes. A FakeMachine owns
 * a temporary folder, fills it with links to basic system tools and with scripts, and points this
 * process's environment at it. Children started afterwards inherit that environment, so the
 * machine has to exist before they run. Its variables are put back and its folder is removed when
 * it is destroyed. The free functions write scripts, pick an unused port and tell whether a
 * process that a script recorded is still running.
 */
#include "test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
  // and holds the real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  // Symbolic links in the temporary path are resolved here, so path() names the folder by its real
  // location.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions away from the folder, and without them its entries could not
  // be listed or deleted. Only the top folder gets them back. The error code overloads keep the
  // destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string name_words(std::string_view text) {
  std::string name;
  bool gap = false;
  // Appends one part, with a single "_" before it if something was dropped since the last part. A
  // gap at the very start adds nothing, and one at the end is never written out.
  auto word = [&](std::string_view part) {
    if (gap && !name.empty())
      name += '_';
    gap = false;
    name += part;
  };
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The range check keeps bytes of multi-byte characters out whatever the locale says, so "é"
    // counts as a gap.
    if (byte < 0x80 && std::isalnum(byte)) {
      word(std::string_view(&c, 1));
    } else if (c == '%') {
      // The gap on both sides sets "pct" apart from its neighbours: "5%x" becomes "5_pct_x".
      gap = true;
      word("pct");
      gap = true;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "empty" : name;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened yields an empty string rather than an error.
  ss << in.rdbuf();
  return ss.str();
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // This replaces the mode outright with rwxr-xr-x, so the result does not depend on the umask.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    // An entry without a value stands for a variable that did not exist, which is different from
    // one that was empty.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first change of a name records its value. Setting A twice still restores what A held
  // before the first call.
  if (saved_.count(name))
    return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

// layout_ is built from dir_, so dir_ has to stay declared before it. Members are destroyed in
// reverse order, so the variables are restored before the folder goes.
FakeMachine::FakeMachine() : layout_(MachineLayout{}.rooted_at(dir_.path().string())) {
  fs::create_directories(user_bin());
  fs::create_directories(host_bin());
  for (const char* name :
       {"which", "sh", "cat", "echo", "printf",  "sleep",    "head",  "env",  "mkdir", "tr",
        "seq",   "dd", "ls",  "rm",   "touch",   "grep",     "sed",   "true", "false", "id",
        "tail",  "wc", "cp",  "mv",   "dirname", "basename", "chmod", "test", "[",     "ln"}) {
    expose(name);
  }
  env_.set("HOME", home().string());
  env_.unset("USERPROFILE");
  env_.set("PATH", host_bin().string());
  env_.unset("CVN_CLI_SRC");
  env_.unset("GIT_EXEC_PATH");
  env_.unset("PYTHONPATH");
  // A login shell that already finds what is installed in HOME/.local/bin, as a usual profile
  // does; tests of the PATH check bring shells of their own.
  write_script(root() / "shells/sh", R"(PATH="$HOME/.local/bin:/usr/bin:/bin"; export PATH
[ "$1" = -l ] && shift
exec /bin/sh "$@")");
  env_.set("SHELL", (root() / "shells/sh").string());
  env_.unset("XDG_CACHE_HOME");
}

fs::path FakeMachine::tool(const std::string& name, const std::string& body,
                           std::optional<fs::path> dir) {
  // A tool in the default folder is found through the child search path but not through the host
  // PATH, which holds host_bin() alone.
  fs::path path = dir.value_or(user_bin()) / name;
  write_script(path, body);
  return path;
}

void FakeMachine::expose(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    fs::path real = fs::path(dir) / name;
    // The first folder that has the program wins, and a program found in none is skipped silently.
    // The error code also lets a repeated call pass when the link already exists.
    if (fs::exists(real)) {
      std::error_code ec;
      fs::create_symlink(real, host_bin() / name, ec);
      return;
    }
  }
}

HostConfig FakeMachine::config() const {
  HostConfig config;
  config.layout = layout_;
  std::string loopback = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  config.settings.cli_repo = loopback + "/corvane/corvane-cli";
  config.settings.raw_host = loopback;
  config.settings.docs_site = loopback;
  config.settings.dev_checkout = (root() / "no-dev-checkout").string();
  return config;
}

std::vector<std::string> FakeMachine::dispatch_env() const {
  // One config() serves both addresses, because each call picks a port anew and two calls could
  // disagree.
  HostConfig c = config();
  return {
      "CORVANE_DISPATCH_ROOT=" + root().string(),
      "CORVANE_DISPATCH_SETTINGS={\"cli_repo\":\"" + c.settings.cli_repo + "\",\"raw_host\":\"" +
          c.settings.raw_host + "\",\"dev_checkout\":\"" + c.settings.dev_checkout + "\"}",
  };
}

int closed_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname then reads back which one it was.
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);  // nothing listens there now
  return port;
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::istringstream lines(read_file(file));
  for (std::string line; std::getline(lines, line);) {
    // Blank lines are skipped, and a missing file gives no ids. Other text that does not begin
    // with a number makes std::stol throw.
    if (!line.empty())
      pids.push_back(static_cast<pid_t>(std::stol(line)));
  }
  return pids;
}

bool process_has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  // The line reads like "123 (name) S 1", and the name may itself hold spaces and parentheses. The
  // last ")" therefore ends it, and the state letter stands two characters further on.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

}  // namespace corvane::testing
