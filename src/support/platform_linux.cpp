#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/platform.h"

namespace corvane {

const char* platform_name() {
  return "linux";
}

std::optional<std::filesystem::path> app_log_folder(const std::optional<std::string>& home,
                                                    const std::optional<std::string>& cache_home) {
  // A relative XDG path is to be ignored.
  if (cache_home && cache_home->starts_with("/"))
    return std::filesystem::path(*cache_home) / "corvane";
  if (!home)
    return std::nullopt;
  return std::filesystem::path(*home) / ".cache/corvane";
}

const char* opener_program() {
  return "xdg-open";
}

bool has_application_menu() {
  return false;
}

bool make_cloexec_pipe(int fds[2]) {
  return pipe2(fds, O_CLOEXEC) == 0;
}

short extra_spawn_flags() {
  return 0;
}

int open_exit_fd(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void keep_in_child(posix_spawn_file_actions_t*, int) {
  // Descriptors without close-on-exec stay open across posix_spawn here.
}

bool c_locale_strtof(const std::string& text, float& out) {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  out = strtof_l(text.c_str(), nullptr, locale);
  return true;
}

std::vector<ChildProcess> child_processes() {
  std::vector<ChildProcess> children;
  const pid_t self = getpid();
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc)
    return children;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0')
      continue;
    std::ifstream stat_file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat))
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long parent = 0, group = 0;
    if (!(fields >> state >> parent >> group))
      continue;
    if (parent == self)
      children.push_back(ChildProcess{static_cast<pid_t>(pid), static_cast<pid_t>(group)});
  }
  return children;
}

}  // namespace corvane
