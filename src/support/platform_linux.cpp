#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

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
  // The flag is set as the pipe is created, so a spawn on another thread cannot inherit the ends
  // in between.
  return pipe2(fds, O_CLOEXEC) == 0;
}

short extra_spawn_flags() {
  return 0;
}

int open_exit_fd(pid_t pid) {
#if defined(SYS_pidfd_open)
  // A failure, such as ENOSYS from a kernel without the call, also comes back as -1, which callers
  // treat as no descriptor.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void keep_in_child(posix_spawn_file_actions_t*, int) {
  // Descriptors without close-on-exec stay open across posix_spawn here.
}

bool c_locale_strtof(const char* text, float& out) {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  out = strtof_l(text, nullptr, locale);
  return true;
}

}  // namespace corvane
