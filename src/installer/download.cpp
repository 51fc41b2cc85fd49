#include "installer/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/progress.h"
#include "installer/streamed_run.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/user_temp_dir.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "corvane-desktop";
constexpr std::uint64_t kUnpackReportBytes = 50'000'000;

std::string hex_escape(char32_t c) {
  char buffer[16];
  if (c < 0x100) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
  } else if (c < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
  }
  return buffer;
}

CommandResult unsafe_work_dir(const fs::path& dir, const std::string& problem) {
  std::string where = path_text(dir);
  return CommandResult::failure(
      "Refusing to install from " + where + ": " + problem + ".",
      "Remove " + where + " (or set TMPDIR to a folder of your own), then try again.");
}

}  // namespace

WorkPaths WorkPaths::under(const fs::path& temp_dir) {
  fs::path dir = temp_dir / "corvane-cli-install";
  return WorkPaths{dir, dir / "cli-main.tar.gz", dir / "src"};
}

std::optional<std::string> make_private_dir(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) {
    chmod(dir.c_str(), 0700);  // a strict umask must not lock the owner out
  } else if (errno != EEXIST) {
    return "it could not be created (" + os_error_text(errno) + ")";
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0)
    return "it could not be examined (" + os_error_text(errno) + ")";
  if (S_ISLNK(st.st_mode))
    return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode))
    return "it is not a folder";
  if (st.st_uid != geteuid())
    return "it belongs to another user";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("other users may use it (mode ") + mode + ")";
  }
  return std::nullopt;
}

PreparedWorkDir prepare_work_dir() {
  std::error_code ec;
  fs::path temp_dir;
  if (auto fallback = user_temp_fallback(std::getenv("TMPDIR"), system_user_temp_dir()))
    temp_dir = *fallback;
  else
    temp_dir = fs::temp_directory_path(ec);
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
  if (auto problem = make_private_dir(paths.dir))
    return {unsafe_work_dir(paths.dir, *problem), paths};
  fs::create_directories(paths.source, ec);  // a failure shows when tar cannot unpack
  return {CommandResult{true, "", "", std::nullopt}, paths};
}

std::string python_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char32_t c : to_code_points(decode_utf8_lossy(text))) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // "\0" would run into a following digit as an octal escape; \x00 cannot.
        if (!is_printable(c)) {
          out += hex_escape(c);
        } else {
          out += from_code_points(std::u32string_view(&c, 1));
        }
    }
  }
  out += '"';
  return out;
}

std::string python_download_program(std::string_view url, std::string_view path,
                                    int timeout_seconds) {
  return "import socket, urllib.request; socket.setdefaulttimeout(" +
         std::to_string(timeout_seconds) + "); urllib.request.urlretrieve(" +
         python_string_literal(url) + ", " + python_string_literal(path) + ")";
}

DownloadOutcome download_archive(const InstallContext& context, const WorkPaths& paths) {
  const Settings& settings = context.config.settings;
  const ToolEnv& env = context.env;
  const std::string url = settings.archive_url();
  const std::string archive = path_text(paths.archive);
  emit_progress(context.sink, stage::kDownloading, 8, "GET " + url, false);

  if (find_on_path("curl", env)) {
    Command curl{
        "curl",
        {"-L", "--fail", "--retry", std::to_string(settings.download_retries), "--connect-timeout",
         std::to_string(settings.download_connect_seconds), "--speed-limit", "1", "--speed-time",
         std::to_string(settings.download_stall_seconds), "--no-buffer", "--progress-bar", "-A",
         kUserAgent, "-o", archive, url}};
    CommandResult run =
        run_streamed(std::move(curl), stage::kDownloading, 10, context.sink, env, context.observer);
    if (run.ok && is_regular_file_at(paths.archive))
      return {std::move(run), true};
    if (context.cancelled())
      return {std::move(run), false};
    emit_progress(context.sink, stage::kDownloading, 15, "curl failed; trying Python…", false);
  }

  PythonInfo python = find_python(env);
  if (!python.ok || context.cancelled())
    return {CommandResult{}, false};
  Command download{
      python.path.value_or("python3"),
      {"-u", "-c", python_download_program(url, archive, settings.download_stall_seconds)}};
  CommandResult run = run_streamed(std::move(download), stage::kDownloading, 20, context.sink, env,
                                   context.observer);
  bool succeeded = run.ok && is_regular_file_at(paths.archive);
  return {std::move(run), succeeded};
}

CommandResult unpack_archive(const InstallContext& context, const WorkPaths& paths) {
  emit_progress(context.sink, stage::kExtracting, 48, "Unpacking CLI source…", false);
  UnpackOptions options;
  options.strip_top_folder = true;
  return unpack_source(context, paths.archive, paths.source, "The downloaded archive", options);
}

CommandResult unpack_source(const InstallContext& context, const fs::path& archive,
                            const fs::path& dest, std::string_view shown, UnpackOptions options) {
  const std::uint64_t limit = context.config.settings.unpack_max_bytes;
  options.max_bytes = limit;
  options.stop = [&context] { return context.cancelled(); };
  std::uint64_t reported = 0;
  options.progress = [&](std::uint64_t bytes, std::string_view) {
    // A large archive still shows that it moves.
    if (bytes - reported < kUnpackReportBytes)
      return;
    reported = bytes;
    emit_progress(context.sink, stage::kExtracting, 49,
                  "Unpacked " + std::to_string(bytes / 1'000'000) + " MB…", false);
  };
  UnpackOutcome outcome = unpack_archive_file(archive, dest, options);
  if (!outcome.ok())
    return unpack_failure(outcome, shown, limit);
  return CommandResult{true, "", "", std::nullopt};
}

}  // namespace corvane
