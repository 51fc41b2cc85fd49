#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/platform.h"

namespace corvane {

const char* platform_name() {
  return "linux";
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

}  // namespace corvane
