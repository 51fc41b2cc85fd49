// A shell's start-up file (~/.profile, fish's conf.d file) read where it really is and written
// back the way that keeps it: through its links, which stay; in place, with its inode, owner and
// mode, when another name links it or someone else owns it (we run as root); else replaced
// whole, so it is never left half written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/expected.h"
#include "support/process.h"

namespace corvane {

// One start-up file to change: what it holds now and what it will hold, and how to write it.
struct StartUpEdit {
  std::filesystem::path shown;   // the name the user knows
  std::filesystem::path target;  // where a write lands once the links are followed
  std::string before;
  std::string after;
  mode_t mode = 0644;
  bool exists = false;
  bool via_link = false;  // `target` was reached through a link, which stays
  bool in_place = false;  // another name links the same file, or it belongs to someone else
  dev_t device = 0;
  ino_t inode = 0;
};

// Reads `file` for an edit (`after` starts equal to `before`). A failure's detail is the clause
// that says why ("it is read-only", "it is not a regular file", …); kind kFile, code its errno.
Expected<StartUpEdit> plan_start_up_edit(const std::filesystem::path& file);

// Writes `edit.after`; a failure's detail is the operating system's words.
Status apply_start_up_edit(const StartUpEdit& edit);

// Held while start-up files are read and written, so calls at the same time (two windows, a
// double click, a removal) each see the other's change instead of writing over it. The lock is
// on the home folder itself, which leaves no lock file behind.
class HomeLock {
 public:
  explicit HomeLock(const std::filesystem::path& home);

 private:
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace corvane
