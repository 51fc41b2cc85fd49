#include "environment/discovery_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

// The first (or last) line of `text` that holds more than white space.
std::string telling_line(std::string_view text, bool last) {
  std::string found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty())
      continue;
    found = std::move(line);
    if (!last)
      break;
  }
  return found;
}

// The first bytes of a file, for telling a shim script by its content.
std::string file_head(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return {};
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

bool in_shims_folder(std::string_view path) {
  return contains(path, "/shims/");
}

}  // namespace

std::string verdict_no_answer(std::chrono::milliseconds limit) {
  return "did not answer within " + limit_text(limit) + " s";
}

std::optional<std::string> probe_failure(const ProbeRun& run, const CommandResult& result,
                                         std::chrono::milliseconds limit, bool last_line) {
  if (!run.started)
    return "could not start: " + telling_line(result.stderr_text, false);
  if (run.timed_out)
    return "no answer within " + limit_text(limit) + " s";
  if (run.status.success())
    return std::nullopt;
  std::string text;
  if (run.status.signaled) {
    std::string description = run.status.describe();  // "signal: N (NAME)"
    text = "ended by signal " + description.substr(description.find(' ') + 1);
  } else {
    text = "exit status " + std::to_string(run.status.value);
  }
  std::string line = telling_line(result.stderr_text, last_line);
  if (line.empty())
    line = telling_line(result.stdout_text, last_line);
  if (!line.empty() && !run.status.signaled)
    text += ": " + line;
  return text;
}

std::optional<std::string> link_target(const std::string& path) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  if (error)
    return std::nullopt;
  std::string text = path_text(canonical);
  if (text == path)
    return std::nullopt;
  return text;
}

std::optional<std::string> shim_kind(const std::string& path,
                                     const std::optional<std::string>& target) {
  const std::string& file = target ? *target : path;
  const std::string head = file_head(file);
  if (starts_with(head, "#!")) {
    // pyenv's shims exec `pyenv exec`; asdf's carry an "asdf-plugin" comment.
    if (contains(head, "pyenv"))
      return "pyenv shim";
    if (contains(head, "asdf"))
      return "asdf shim";
  }
  if (in_shims_folder(path) || in_shims_folder(file))
    return "shim";
  return std::nullopt;
}

OrderedJson PythonCandidateRecord::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["candidate"] = candidate;
  j["path"] = optional_text(path);
  j["resolvedPath"] = optional_text(resolved_path);
  j["shim"] = optional_text(shim);
  j["version"] = optional_text(version);
  j["failure"] = optional_text(failure);
  j["chosen"] = chosen;
  j["verdict"] = verdict;
  return j;
}

OrderedJson PipxRecord::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["path"] = optional_text(path);
  j["moduleOf"] = optional_text(module_of);
  j["moduleWorks"] = module_works;
  j["failure"] = optional_text(failure);
  j["verdict"] = verdict;
  j["installWith"] = install_with;
  j["installWithText"] = install_with_text;
  return j;
}

OrderedJson CliRecord::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["path"] = optional_text(path);
  j["resolvedPath"] = optional_text(resolved_path);
  j["version"] = optional_text(version);
  j["failure"] = optional_text(failure);
  j["latestVersion"] = optional_text(latest_version);
  j["latestSource"] = latest_source;
  j["latestUnknown"] = optional_text(latest_unknown);
  j["verdict"] = verdict;
  j["state"] = state;
  j["firstErrorLine"] = optional_text(first_error_line);
  j["brokenCause"] = optional_text(broken_cause);
  return j;
}

}  // namespace corvane
