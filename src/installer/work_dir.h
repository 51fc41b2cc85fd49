// The install's work folder in this user's temporary folder: the downloaded archive and the
// unpacked source. It is made afresh, private to this user, for each install, and goes when the
// install ends.
#pragma once

#include <filesystem>
#include <string>

#include "core/records.h"
#include "support/user_temp_dir.h"

namespace corvane {

class ThreadKeeper;

struct WorkPaths {
  std::filesystem::path dir;      // corvane-cli-install in the user's temporary folder
  std::filesystem::path archive;  // the downloaded .tar.gz
  std::filesystem::path source;   // the unpacked repository

  static WorkPaths under(const std::filesystem::path& temp_dir);
};

struct PreparedWorkDir {
  CommandResult result;  // ok, or why the install must not go on
  WorkPaths paths;
};

// Clears the work directory of an earlier install (a link there is removed, not followed) and
// creates it again, private to this user, with an empty source directory inside.
PreparedWorkDir prepare_work_dir();

// Why `check` refuses a folder, as the user is told: "it is a symbolic link".
std::string private_dir_problem(const PrivateDirCheck& check);

// Removes the work folder `dir` (nothing when it is empty). With `background` it is moved aside
// at once, within its parent, and its contents — an unpacked archive of many files takes
// seconds — are removed on a thread of the keeper, so that the install's answer does not wait.
void discard_work_dir(const std::filesystem::path& dir, ThreadKeeper* background);

}  // namespace corvane
