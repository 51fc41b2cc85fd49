/*
 * Vets a path the user gave and turns it into what the installers are given. check_local_source
 * runs from cheap to costly: the path must exist, then its name, first bytes or folder contents
 * settle the kind, and last its identity as the CLI is checked. A wheel or folder that passes goes
 * straight to ready_local_source. An archive can be identified only by its contents, so it goes
 * through unpack_local_archive and then unpacked_local_source, which makes up the identity check.
 * Refusals built here carry a stable cause, and local_source_hint picks its advice by that cause.
 */
#include "installer/local_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "environment/cli_version.h"
#include "installer/cli_package.h"
#include "installer/progress.h"
#include "installer/source_identity.h"
#include "installer/source_unpack.h"
#include "installer/streamed_run.h"
#include "support/ascii_text.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;

const char* const kLocalInstallFailedHint =
    "Install from the file failed. Check that it is the CLI's source archive, wheel or folder, "
    "and that what it needs to build is available on this machine.";

namespace {

constexpr const char* kNotCliHint =
    "Choose the Corvane CLI's own source archive, wheel or folder; nothing was installed or "
    "changed.";

constexpr const char* kKindsHint =
    "Choose a .tar.gz source archive, a .whl wheel, a folder of wheels or a source folder of the "
    "CLI.";

Failure wrong_kind(const std::string& problem, const fs::path& path) {
  return Failure::of(FailureKind::kSource, problem + ": " + path_text(path))
      .because("source-wrong-kind");
}

Failure unreadable(const std::string& what, const fs::path& path, int error) {
  return Failure::of(FailureKind::kFile, what + path_text(path) + ": " + os_error_text(error) + ".",
                     error)
      .because("source-unreadable");
}

// The file's first bytes, so a renamed file of another kind is refused before any tool runs.
Expected<std::string> leading_bytes(const fs::path& path, size_t count) {
  // Not waiting on a FIFO that took the file's place since it was looked at.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return unreadable("Cannot read the install file ", path, errno);
  UniqueFd owned(fd);
  struct stat info {};
  if (fstat(owned.get(), &info) != 0)
    return unreadable("Cannot read the install file ", path, errno);
  // Asked of the open descriptor, not the path, so the answer holds for the very file that is read
  // below, even if the path was replaced after check_local_source looked at it.
  if (!S_ISREG(info.st_mode))
    return Failure::of(FailureKind::kSource, not_regular_file_text(path))
        .because("source-wrong-kind");
  std::string bytes(count, '\0');
  ssize_t n;
  // A signal that arrives before any data is no failure, so the read is repeated.
  do {
    n = read(owned.get(), bytes.data(), count);
  } while (n < 0 && errno == EINTR);
  // A file shorter than `count` gives a shorter string, which cannot equal the magic: a one-byte
  // .whl is refused as not a wheel.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// The name picks the kind and the first bytes must then agree. Case does not matter in the name,
// so `CLI.TAR.GZ` counts as an archive, but it still has to start with the two gzip bytes.
Expected<LocalSource> check_file(const fs::path& path) {
  const std::string name = ascii_lower(path_text(path.filename()));
  LocalSourceKind kind;
  std::string magic;
  std::string problem;
  if (name.ends_with(".tar.gz")) {
    kind = LocalSourceKind::kArchive;
    magic = "\x1f\x8b";
    problem = "Not a gzip-compressed .tar.gz archive";
  } else if (name.ends_with(".whl")) {
    kind = LocalSourceKind::kWheel;
    magic = "PK\x03\x04";
    problem = "Not a wheel (a .whl file is a zip archive)";
  } else {
    return wrong_kind("Not a .tar.gz archive, .whl wheel or source folder", path);
  }
  Expected<std::string> head = leading_bytes(path, magic.size());
  if (!head)
    return std::move(head).error();
  if (*head != magic)
    return wrong_kind(problem, path);
  return LocalSource{path, kind, {}};
}

// The folder to install from after unpacking: an archive's one top-level folder, else the
// unpack folder itself (an archive packed without a top-level folder).
fs::path unpacked_root(const fs::path& dir) {
  // With `cli-1.2/` alone in `dir` the answer is that folder; with `setup.py` and `src/` side by
  // side it is `dir`. A folder that cannot be opened counts as having no entries and also gives
  // `dir`.
  std::error_code ec;
  fs::path only;
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    ++entries;
    only = entry.path();
  }
  // symlink_status does not follow links, so a lone link to a folder elsewhere is not taken as the
  // root.
  if (entries == 1 && fs::is_directory(fs::symlink_status(only, ec)))
    return only;
  return dir;
}

// The newest wheel of the CLI in `dir`, and whether the folder holds any wheel at all.
std::pair<std::optional<fs::path>, bool> cli_wheel_in(const fs::path& dir) {
  std::error_code ec;
  std::optional<fs::path> best;
  std::optional<Version> best_version;
  bool any = false;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = path_text(entry.path().filename());
    if (!ascii_lower(name).ends_with(".whl"))
      continue;
    // Set before the project is looked at, so check_folder can tell a folder with only other
    // projects' wheels from one with no wheels.
    any = true;
    const auto version_text = wheel_version(name, kCliWheelProject);
    if (!version_text || !is_regular_file_at(entry.path()))
      continue;
    std::optional<Version> version = parse_version(*version_text);
    // The first CLI wheel is taken whatever its version; a later one replaces it only with a
    // readable version that is higher, or when the best so far has none. Of 1.2.0, 1.3.0 and one
    // with an unreadable version, 1.3.0 wins in any order.
    if (!best || (version && (!best_version || *best_version < *version))) {
      best = entry.path();
      best_version = version;
    }
  }
  return {best, any};
}

// Project files are looked for first, so a source folder that also holds wheels is built from
// source and its wheels are not considered.
Expected<LocalSource> check_folder(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path / "pyproject.toml", ec) || fs::exists(path / "setup.py", ec) ||
      fs::exists(path / "setup.cfg", ec))
    return LocalSource{path, LocalSourceKind::kFolder, {}};
  auto [wheel, any_wheel] = cli_wheel_in(path);
  if (wheel)
    return LocalSource{path, LocalSourceKind::kWheelhouse, *wheel};
  if (any_wheel) {
    return wrong_kind(
        "No wheel of the CLI (" + std::string(kCliWheelProject) + "-….whl) in the folder of wheels",
        path);
  }
  return Failure::of(FailureKind::kSource, path_text(path) + " holds no Python project to build.")
      .because("no-project");
}

// The source must be the CLI before any tool runs on it: another project would be installed
// in its place, or fail in a way that hides the reason.
Expected<LocalSource> checked_identity(LocalSource local) {
  SourceForm form = SourceForm::kFolder;
  fs::path what = local.path;
  switch (local.kind) {
    case LocalSourceKind::kArchive:
      return local;  // read once unpacked
    case LocalSourceKind::kWheel:
      form = SourceForm::kWheel;
      break;
    case LocalSourceKind::kWheelhouse:
      form = SourceForm::kWheel;
      // The identity is read from the wheel that will be installed, not from the folder around it.
      what = local.wheel;
      break;
    case LocalSourceKind::kFolder:
      break;
  }
  Status identity = check_source_is_cli(what, form, path_text(local.path));
  if (!identity)
    return std::move(identity).error();
  return local;
}

}  // namespace

Expected<LocalSource> check_local_source(std::string_view text) {
  const std::string given = trim(text);
  if (given.empty())
    return Failure::of(FailureKind::kSource, "No install file was given.").because("no-source");
  std::error_code ec;
  // A relative path is taken from the host's current directory. Should that fail, the text is used
  // as given and stat decides.
  fs::path path = fs::absolute(fs::path(given), ec);
  if (ec)
    path = given;
  struct stat st {};
  // stat follows links, so a link to an archive or folder is accepted like its target.
  if (stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is a plain file, as in `cli.whl/x`, so nothing can
    // exist there either.
    if (errno == ENOENT || errno == ENOTDIR) {
      return Failure::of(FailureKind::kFile, "Install file not found: " + path_text(path), errno)
          .because("source-missing");
    }
    return unreadable("Cannot examine the install file ", path, errno);
  }
  // Devices, sockets and FIFOs are turned away before anything opens them.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
    return wrong_kind("Not a .tar.gz archive, .whl wheel or source folder", path);
  Expected<LocalSource> checked = S_ISDIR(st.st_mode) ? check_folder(path) : check_file(path);
  if (!checked)
    return checked;
  return checked_identity(std::move(*checked));
}

std::string local_source_hint(const Failure& refused) {
  if (refused.cause == "source-missing")
    return "Check the path, or choose the file again.";
  if (refused.cause == "source-unreadable")
    return "Check that you may read the file, or copy it somewhere you can.";
  if (refused.cause == "source-not-cli")
    return kNotCliHint;
  // The remaining causes, such as "source-wrong-kind", "no-project" and "no-source", are all
  // answered by listing what can be chosen.
  return kKindsHint;
}

PreparedSource ready_local_source(const InstallContext& context, const LocalSource& local) {
  const std::string shown = path_text(local.path);
  switch (local.kind) {
    case LocalSourceKind::kWheel:
    case LocalSourceKind::kFolder:
      emit_progress(context.sink, stage::kInstalling, 55,
                    "Installing from " + shown + " (no download)…", false);
      if (local.kind == LocalSourceKind::kFolder)
        return {shown, {}, true};
      // The wheel's own folder becomes a place for pip to look, so packages lying beside it can be
      // found: `/a/cli.whl` gives the source `/a/cli.whl` and the link folder `/a`.
      return {shown, {path_text(local.path.parent_path())}, false};
    case LocalSourceKind::kWheelhouse:
      emit_progress(
          context.sink, stage::kInstalling, 55,
          "Installing " + path_text(local.wheel.filename()) + " from " + shown + " (no download)…",
          false);
      // The installers get the one chosen wheel as the source, and the whole folder only as a
      // place to find what it needs.
      return {path_text(local.wheel), {shown}, false};
    case LocalSourceKind::kArchive:
      break;
  }
  // An archive gets no announcement here and comes back as the still packed file, marked as
  // needing a build.
  return {shown, {}, true};
}

CommandResult unpack_local_archive(const InstallContext& context, const LocalSource& local,
                                   const WorkPaths& paths) {
  const std::string shown = path_text(local.path);
  // Announced at 48, below the 55 that unpacked_local_source reports next, so the progress does
  // not run backwards.
  emit_progress(context.sink, stage::kExtracting, 48, "Unpacking " + shown + "…", false);
  return unpack_source(context, local.path, paths.source, shown, {});
}

// Call this only after unpack_local_archive has filled `paths.source`. The identity check that
// checked_identity left out for archives happens here, before the source is handed on for
// building.
Expected<PreparedSource> unpacked_local_source(const InstallContext& context,
                                               const LocalSource& local, const WorkPaths& paths) {
  const fs::path root = unpacked_root(paths.source);
  Status identity = check_source_is_cli(root, SourceForm::kFolder, path_text(local.path));
  if (!identity)
    return std::move(identity).error();
  emit_progress(context.sink, stage::kInstalling, 55, "Installing from local source (no git)…",
                false);
  return PreparedSource{path_text(root), {}, true};
}

}  // namespace corvane
