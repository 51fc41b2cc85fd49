// Darwin's additions to <unistd.h> (man 3 confstr: _CS_DARWIN_USER_TEMP_DIR), over the C
// library's own header.
#pragma once

#include_next <unistd.h>

#define _CS_DARWIN_USER_TEMP_DIR 65537
