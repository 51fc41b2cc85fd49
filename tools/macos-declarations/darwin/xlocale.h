// Darwin's <xlocale.h>: strtof_l and newlocale. On the Linux side of the check glibc's
// <stdlib.h> and <locale.h> already declare them (C++ builds define _GNU_SOURCE), so this file
// only has to exist. Darwin's own: man 3 xlocale.
#pragma once

#include <locale.h>
#include <stdlib.h>
