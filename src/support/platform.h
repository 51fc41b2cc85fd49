// What differs between the platforms the host builds for. Each platform has its own
// implementation file, and the build picks the one for its target; shared code asks here
// instead of testing the platform itself.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// "linux" or "macos": the platform the prerequisite report names.
const char* platform_name();

// The folder for the app's logs, from the user's home and XDG_CACHE_HOME (either may be
// unknown): ~/Library/Logs on macOS, the cache folder elsewhere. Nothing without a base.
std::optional<std::filesystem::path> app_log_folder(const std::optional<std::string>& home,
                                                    const std::optional<std::string>& cache_home);

// The system program that opens an address or a folder with the user's default application.
const char* opener_program();

// Whether the platform has an application menu bar (and the update framework behind it).
bool has_application_menu();

// A pipe whose ends close on exec, so no child inherits another child's pipe.
bool make_cloexec_pipe(int fds[2]);

// Flags this platform's spawn adds to the shared ones.
short extra_spawn_flags();

// A descriptor that polls readable once the child `pid` (not yet waited for) has ended, so a
// run learns of the end at once; -1 where the platform has none (the run then asks now and then).
int open_exit_fd(pid_t pid);

// Keeps the descriptor `fd` open in the child (needed where the spawn closes every descriptor
// the file actions do not name).
void keep_in_child(posix_spawn_file_actions_t* actions, int fd);

// `text` (NUL-terminated), a plain decimal, read as the C locale reads it whatever the process's
// locale is; false when the conversion is unavailable.
bool c_locale_strtof(const char* text, float& out);

}  // namespace corvane
