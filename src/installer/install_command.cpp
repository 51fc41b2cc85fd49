#include "installer/install_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/download.h"
#include "installer/install_context.h"
#include "installer/progress.h"
#include "installer/strategies.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr const char* kCancelled = "Install cancelled.";

CommandResult fail(const InstallContext& context, std::string_view line, CommandResult result) {
  emit_progress(context.sink, stage::kFailed, 0, line, true);
  return result;
}

// The command an installer links into the user's bin folder, and whether it was there before
// this install: only one that this install created may be taken away again.
class CommandLink {
 public:
  CommandLink() {
    if (auto home = home_directory(EnvBlock::current()))
      path_ = std::filesystem::path(*home) / ".local/bin/cvn";
    existed_ = path_.empty() || exists_now();
  }

  // A link (or script) that a cancelled install left half made would answer as an installed
  // CLI that is not there.
  void remove_if_new() const {
    if (!existed_ && exists_now())
      unlink(path_.c_str());
  }

 private:
  bool exists_now() const {
    struct stat st {};
    return lstat(path_.c_str(), &st) == 0;
  }
  std::filesystem::path path_;
  bool existed_ = true;
};

CommandResult cancelled(const InstallContext& context, const CommandLink& link,
                        const std::string& log) {
  link.remove_if_new();
  return fail(context, kCancelled, CommandResult{false, trim(log), kCancelled, std::nullopt});
}

}  // namespace

CommandResult install_cli(const HostConfig& config, EventSink& sink, CancelToken* cancel) {
  const InstallContext context{config, sink, cancel};
  const CommandLink link;

  emit_progress(sink, stage::kPreparing, 3, "Checking Python 3.11+…", false);
  PythonInfo python = find_python(config.layout);
  if (context.cancelled())
    return cancelled(context, link, "");
  if (!python.ok) {
    return fail(
        context, "Python 3.11+ not found.",
        CommandResult::failure("Python 3.11+ not found.", "Install Python 3.11+, then try again."));
  }
  const std::string interpreter = python.path.value_or("python3");

  PreparedWorkDir work = prepare_work_dir();
  if (!work.result.ok) {
    const std::string line = work.result.stderr_text;
    return fail(context, line, std::move(work.result));
  }

  DownloadOutcome download = download_archive(context, work.paths);
  std::string log;
  if (!download.result.stdout_text.empty())
    log += download.result.stdout_text + "\n";
  if (context.cancelled())
    return cancelled(context, link, log);

  std::string source;
  if (download.succeeded) {
    CommandResult unpack = unpack_archive(context, work.paths);
    log += unpack.stdout_text + "\n";
    if (context.cancelled())
      return cancelled(context, link, log);
    if (!unpack.ok) {
      return fail(context, "Could not unpack the CLI archive.",
                  CommandResult{false, std::move(log), std::move(unpack.stderr_text),
                                "Download succeeded but tar extract failed."});
    }
    emit_progress(sink, stage::kInstalling, 55, "Installing from local source (no git)…", false);
    source = path_text(work.paths.source);
  } else {
    emit_progress(sink, stage::kInstalling, 40,
                  "Archive download failed; trying git with a working git-remote-https…", false);
    source = config.settings.git_source();
  }

  CommandResult installed = install_package(context, interpreter, source);
  if (context.cancelled())
    return cancelled(context, link, log + installed.stdout_text);
  installed.stdout_text = trim(log + installed.stdout_text);
  return verify_install(context, std::move(installed));
}

}  // namespace corvane
