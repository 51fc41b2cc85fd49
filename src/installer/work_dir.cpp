#include "installer/work_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <system_error>

#include "support/paths.h"
#include "support/process.h"
#include "support/thread_keeper.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

CommandResult unsafe_work_dir(const fs::path& dir, const std::string& problem) {
  std::string where = path_text(dir);
  return CommandResult::failure(
      "Refusing to install from " + where + ": " + problem + ".",
      "Remove " + where + " (or set TMPDIR to a folder of your own), then try again.");
}

// A new private folder beside `dir` to move it into; empty when none can be made.
fs::path aside_of(const fs::path& dir) {
  std::string name = (dir.parent_path() / (dir.filename().string() + "-old-XXXXXX")).string();
  if (mkdtemp(name.data()) == nullptr)
    return {};
  return name;
}

}  // namespace

WorkPaths WorkPaths::under(const fs::path& temp_dir) {
  fs::path dir = temp_dir / "corvane-cli-install";
  return WorkPaths{dir, dir / "cli-main.tar.gz", dir / "src"};
}

std::string private_dir_problem(const PrivateDirCheck& check) {
  switch (check.fault) {
    case PrivateDirFault::kNone:
      break;
    case PrivateDirFault::kCannotCreate:
      return "it could not be created (" + os_error_text(check.error) + ")";
    case PrivateDirFault::kCannotExamine:
      return "it could not be examined (" + os_error_text(check.error) + ")";
    case PrivateDirFault::kSymlink:
      return "it is a symbolic link";
    case PrivateDirFault::kNotAFolder:
      return "it is not a folder";
    case PrivateDirFault::kOtherOwner:
      return "it belongs to another user";
    case PrivateDirFault::kOthersMayEnter: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(check.mode));
      return std::string("other users may use it (mode ") + mode + ")";
    }
  }
  return "";
}

PreparedWorkDir prepare_work_dir() {
  std::error_code ec;
  const fs::path temp_dir = user_temp_dir(ec);
  if (ec) {
    return {CommandResult::failure("No temporary folder to download into: " + ec.message() + ".",
                                   "Set TMPDIR to an existing folder of your own, then try again."),
            {}};
  }
  WorkPaths paths = WorkPaths::under(temp_dir);
  // remove_all does not follow a link at this path: only the link goes.
  fs::remove_all(paths.dir, ec);
  // The folder sits in a directory every user can write to, so whatever is there now must be
  // this user's own private folder before anything is downloaded or unpacked into it.
  if (PrivateDirCheck check = make_private_dir(paths.dir); !check.ok())
    return {unsafe_work_dir(paths.dir, private_dir_problem(check)), paths};
  fs::create_directories(paths.source, ec);  // a failure shows when the unpack writes there
  return {CommandResult{true, "", "", std::nullopt}, paths};
}

void discard_work_dir(const fs::path& dir, ThreadKeeper* background) {
  std::error_code ec;
  if (dir.empty())
    return;
  if (background) {
    const fs::path aside = aside_of(dir);
    if (!aside.empty()) {
      fs::rename(dir, aside / "work", ec);
      if (!ec) {
        background->start_or_run([aside] {
          std::error_code ignored;
          fs::remove_all(aside, ignored);
        });
        return;
      }
      fs::remove(aside, ec);
    }
  }
  fs::remove_all(dir, ec);
}

}  // namespace corvane
