// Darwin's additions to <spawn.h> (man 3 posix_spawn, posix_spawn_file_actions_addclose), over
// the C library's own header.
#pragma once

#include_next <spawn.h>

#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

extern "C" int posix_spawn_file_actions_addinherit_np(posix_spawn_file_actions_t* actions,
                                                      int filedes);
