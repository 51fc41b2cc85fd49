#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>
#include <xlocale.h>

#include "support/platform.h"

namespace corvane {

const char* platform_name() {
  return "macos";
}

std::optional<std::filesystem::path> app_log_folder(const std::optional<std::string>& home,
                                                    const std::optional<std::string>&) {
  // The cache folder plays no part here, so an unknown home alone means no log folder.
  if (!home)
    return std::nullopt;
  return std::filesystem::path(*home) / "Library/Logs/Corvane";
}

const char* opener_program() {
  return "open";
}

bool has_application_menu() {
  return true;
}

// No pipe2 here; the spawn closes every descriptor its file actions do not name
// (POSIX_SPAWN_CLOEXEC_DEFAULT), and close-on-exec guards the short window before that.
bool make_cloexec_pipe(int fds[2]) {
  if (pipe(fds) != 0)
    return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

short extra_spawn_flags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

int open_exit_fd(pid_t) {
  // With no descriptor to poll, run() falls back to asking at growing intervals.
  return -1;
}

void keep_in_child(posix_spawn_file_actions_t* actions, int fd) {
  // Without this action the close-by-default flag would take the descriptor away from the child.
  posix_spawn_file_actions_addinherit_np(actions, fd);
}

bool c_locale_strtof(const char* text, float& out) {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    return false;
  out = strtof_l(text, nullptr, locale);
  return true;
}

}  // namespace corvane
