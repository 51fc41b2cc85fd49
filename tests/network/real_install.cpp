#include "real_install.h"

#include <algorithm>
#include <sstream>

#include "support/process.h"

namespace corvane::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What of the test's own environment could reach the install and change what it does.
constexpr const char* kTakenAway[] = {
    "http_proxy",        "https_proxy",         "all_proxy",
    "no_proxy",          "ftp_proxy",           "HTTP_PROXY",
    "HTTPS_PROXY",       "ALL_PROXY",           "NO_PROXY",
    "FTP_PROXY",         "CURL_CA_BUNDLE",      "SSL_CERT_FILE",
    "SSL_CERT_DIR",      "REQUESTS_CA_BUNDLE",  "GIT_SSL_CAINFO",
    "PIPX_HOME",         "PIPX_BIN_DIR",        "PIPX_DEFAULT_PYTHON",
    "PYTHONPATH",        "VIRTUAL_ENV",         "CVN_CLI_SRC",
    "XDG_CACHE_HOME",    "XDG_DATA_HOME",       "XDG_CONFIG_HOME",
    "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP", "CORVANE_DISPATCH_ROOT",
};

// Inside single quotes the shell expands nothing, but a single quote cannot be escaped there
// either. Each one therefore closes the string, adds an escaped quote and opens the string again:
// it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A later transcript or answer replaces an earlier one, while events accumulate in the order of
// the lines.
void take_line(InstallRun& run, const std::string& line) {
  constexpr std::string_view kTranscript = "transcript: ";
  std::string_view text = line;
  // A terminal ends lines with CR LF and getline removes only the LF. Left in place, the CR would
  // become part of the transcript's path.
  while (!text.empty() && text.back() == '\r')
    text.remove_suffix(1);
  if (text.starts_with(kTranscript)) {
    run.transcript = read_file(std::string(text.substr(kTranscript.size())));
    return;
  }
  // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
  // object, so ordinary output is skipped by the same test as arrays and numbers.
  json parsed = json::parse(text, nullptr, false);
  if (!parsed.is_object())
    return;
  if (parsed.contains("event") && parsed["event"] == "install-progress")
    run.events.push_back(parsed["payload"]);
  else if (parsed.contains("ok"))
    run.answer = std::move(parsed);
}

}  // namespace

json short_network_limits() {
  return {{"download_connect_seconds", 2},   {"download_stall_seconds", 2},
          {"download_retries", 1},           {"download_retry_seconds", 3},
          {"download_deadline_seconds", 10}, {"download_max_bytes", 5'000'000},
          {"unpack_max_bytes", 20'000'000},  {"index_check_seconds", 1}};
}

json short_limits_with_repo_at(const std::string& base_url) {
  json settings = short_network_limits();
  settings["cli_repo"] = base_url + "/corvane/corvane-cli";
  return settings;
}

// HOME and TMPDIR of every run point at these folders, so they have to exist before the first
// install.
RealMachine::RealMachine() {
  fs::create_directories(home());
  fs::create_directories(tmp());
}

void RealMachine::without_curl() {
  fs::path links = root() / "tools";
  fs::create_directories(links);
  // create_symlink throws when the link already exists, so this can be called once per machine.
  for (const char* tool : {"which", "python3.11", "pipx", "git", "sh", "cat"})
    fs::create_symlink(fs::path("/usr/bin") / tool, links / tool);
  tool_links_ = links;
  set("CORVANE_DISPATCH_ROOT", (root() / "machine").string());
}

InstallRun RealMachine::install(const std::optional<std::string>& source, bool terminal) const {
  json args = json::object();
  if (source)
    args["source"] = *source;
  if (!terminal)
    return call("install_cli", args);
  // script(1) gives the install a terminal of its own, as a user's shell would.
  return run_command(Command{
      "/usr/bin/script",
      {"-qefc",
       "exec " + shell_quoted(CORVANE_DISPATCH_BIN) + " install_cli " + shell_quoted(args.dump()),
       "/dev/null"}});
}

InstallRun RealMachine::call(const std::string& name, const json& args) const {
  return run_command(Command{CORVANE_DISPATCH_BIN, {name, args.dump()}});
}

InstallRun RealMachine::run_command(Command command) const {
  if (resolv_conf_) {
    std::vector<std::string> args = {"-m",
                                     "/bin/sh",
                                     "-c",
                                     "/usr/bin/mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                     resolv_conf_->string(),
                                     command.program};
    args.insert(args.end(), command.args.begin(), command.args.end());
    command = Command{"/usr/bin/unshare", std::move(args)};
  }
  for (const char* name : kTakenAway)
    command.env.unset(name);
  for (const std::string& entry : command.env.entries()) {
    if (entry.starts_with("PIP_"))
      command.env.unset(entry.substr(0, entry.find('=')));
  }
  command.env.set("HOME", home().string());
  command.env.set("TMPDIR", tmp().string());
  command.env.set("PATH", tool_links_ ? tool_links_->string() : "/usr/bin:/bin");
  command.env.set("SHELL", "/bin/sh");
  command.env.set("CORVANE_DISPATCH_SETTINGS", settings_.dump());
  for (const auto& [name, value] : extra_)
    command.env.set(name, value);

  RunOptions options;
  // Far beyond any row's bound: only a hang the test is there to catch gets here.
  options.time_limit = std::chrono::minutes(4);
  const auto start = std::chrono::steady_clock::now();
  RunOutcome outcome = run(command, options);
  InstallRun result;
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  result.output = outcome.out + outcome.err + outcome.error;
  std::istringstream lines(outcome.err + "\n" + outcome.out);
  for (std::string line; std::getline(lines, line);)
    take_line(result, line);
  return result;
}

std::vector<std::string> RealMachine::left_in_tmp() const {
  std::vector<std::string> left;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception. The names are sorted below because directory order is unspecified.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tmp(), ec))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  return left;
}

std::optional<fs::path> make_wheel(const fs::path& wheel_dir, const WheelSpec& spec,
                                   std::string* error) {
  Command make{
      "/usr/bin/python3",
      {CORVANE_NETWORK_FIXTURES_DIR "/make_wheel.py", wheel_dir.string(), spec.name, spec.version}};
  if (spec.package)
    make.args.insert(make.args.end(), {"--package", spec.package->string()});
  if (spec.module)
    make.args.insert(make.args.end(), {"--module", spec.module->string()});
  for (const auto& script : spec.scripts)
    make.args.insert(make.args.end(), {"--script", script});
  for (const auto& requirement : spec.requires_dist)
    make.args.insert(make.args.end(), {"--requires", requirement});
  RunOutcome made = run(make);
  if (made.state != RunOutcome::State::Exited || !made.status.success()) {
    *error = made.out + made.err + made.error;
    return std::nullopt;
  }
  // On success the script's stdout is taken as the wheel's path, so it must print nothing else
  // there.
  std::string path = made.out;
  while (!path.empty() && path.back() == '\n')
    path.pop_back();
  return fs::path(path);
}

std::optional<fs::path> cli_wheel(const fs::path& scratch, const fs::path& wheel_dir,
                                  const std::string& version,
                                  const std::vector<std::string>& requires_dist,
                                  std::string* error) {
  // The version is part of the folder name, so wheels of several versions can share one scratch
  // folder.
  const fs::path tree = scratch / ("cli-" + version);
  copy_cli_source(tree, version);
  return make_wheel(wheel_dir,
                    {"corvane-cli",
                     version,
                     tree / "src/cvn_cli",
                     std::nullopt,
                     {"cvn=cvn_cli.__main__:main"},
                     requires_dist},
                    error);
}

}  // namespace corvane::testing
