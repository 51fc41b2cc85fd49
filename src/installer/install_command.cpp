#include "installer/install_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/cli_path.h"
#include "installer/download.h"
#include "installer/install_context.h"
#include "installer/local_source.h"
#include "installer/progress.h"
#include "installer/strategies.h"
#include "installer/transcript.h"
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

// The folder the install prepared for its download or unpack, removed when it is cancelled: a
// stopped install leaves nothing behind.
struct WorkFolder {
  std::filesystem::path dir;

  void remove() const {
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }
};

CommandResult cancelled(const InstallContext& context, const CommandLink& link,
                        const WorkFolder& work, const std::string& log) {
  link.remove_if_new();
  work.remove();
  return fail(context, kCancelled, CommandResult{false, trim(log), kCancelled, std::nullopt});
}

// The last step: `cvn --version`, then whether the user's own terminal will find it.
CommandResult finish(const InstallContext& context, CommandResult installed) {
  CommandResult result = verify_install(context, std::move(installed));
  if (result.ok)
    check_login_shell_path(context, result);
  return result;
}

// The source named by the page: unpacked when it is an archive, else installed where it is.
std::optional<CommandResult> use_local_source(const InstallContext& context,
                                              const LocalSource& local, WorkFolder& folder,
                                              std::string& log, std::string& source) {
  PreparedWorkDir work;
  if (local.kind == LocalSourceKind::kArchive) {
    work = prepare_work_dir();
    if (!work.result.ok) {
      const std::string line = work.result.stderr_text;
      return fail(context, line, std::move(work.result));
    }
    folder.dir = work.paths.dir;
  }
  PreparedSource prepared = prepare_local_source(context, local, work.paths);
  if (!prepared.result.ok) {
    // A cancelled unpack is the pipeline's to answer.
    if (context.cancelled()) {
      log = std::move(prepared.result.stdout_text);
      return std::nullopt;
    }
    return std::move(prepared.result);
  }
  log = std::move(prepared.log);
  source = std::move(prepared.source);
  return std::nullopt;
}

std::string how_python_was_chosen(const PythonInfo& python, const MachineLayout& layout) {
  if (!python.ok)
    return "no candidate on the search path is Python 3.11 or later";
  std::string candidates;
  for (const auto& name : layout.python_candidates)
    candidates += (candidates.empty() ? "" : ", ") + name;
  std::string how = "the first of " + candidates +
                    " that is Python 3.11 or later and can create virtual environments, else the "
                    "first that is 3.11 or later";
  if (!python.path)
    how += "; the discovery gave no path, so the command name python3 is used";
  return how;
}

CommandResult run_pipeline(const InstallContext& context,
                           const std::optional<std::string>& source_file) {
  const HostConfig& config = context.config;
  EventSink& sink = context.sink;
  const CommandLink link;
  WorkFolder work_folder;

  std::optional<LocalSource> local;
  if (source_file) {
    auto checked = check_local_source(*source_file);
    if (auto* failed = std::get_if<CommandResult>(&checked)) {
      const std::string line = failed->stderr_text;
      return fail(context, line, std::move(*failed));
    }
    local = std::get<LocalSource>(std::move(checked));
  }

  emit_progress(sink, stage::kPreparing, 3, "Checking Python 3.11+…", false);
  PythonInfo python = find_python(context.env);
  if (context.observer)
    context.observer->python_chosen(python.path, python.version,
                                    how_python_was_chosen(python, config.layout));
  if (context.cancelled())
    return cancelled(context, link, work_folder, "");
  if (!python.ok) {
    return fail(
        context, "Python 3.11+ not found.",
        CommandResult::failure("Python 3.11+ not found.", "Install Python 3.11+, then try again."));
  }
  const std::string interpreter = python.path.value_or("python3");

  if (local) {
    std::string log, source;
    if (auto failed = use_local_source(context, *local, work_folder, log, source))
      return std::move(*failed);
    if (context.cancelled())
      return cancelled(context, link, work_folder, log);
    CommandResult installed = install_package(context, interpreter, source);
    if (context.cancelled())
      return cancelled(context, link, work_folder, log + installed.stdout_text);
    installed.stdout_text = trim(log + installed.stdout_text);
    if (!installed.ok && !installed.hint && !is_pipx_venv_failure(installed.stdout_text))
      installed.hint = kLocalInstallFailedHint;
    CommandResult result = finish(context, std::move(installed));
    if (context.cancelled())
      return cancelled(context, link, work_folder, result.stdout_text);
    return result;
  }

  PreparedWorkDir work = prepare_work_dir();
  if (!work.result.ok) {
    const std::string line = work.result.stderr_text;
    return fail(context, line, std::move(work.result));
  }
  work_folder.dir = work.paths.dir;

  DownloadOutcome download = download_archive(context, work.paths);
  std::string log;
  if (!download.result.stdout_text.empty())
    log += download.result.stdout_text + "\n";
  if (context.cancelled())
    return cancelled(context, link, work_folder, log);

  std::string source;
  if (download.succeeded) {
    CommandResult unpack = unpack_archive(context, work.paths);
    log += unpack.stdout_text + "\n";
    if (context.cancelled())
      return cancelled(context, link, work_folder, log);
    if (!unpack.ok) {
      return fail(context, "Could not unpack the CLI archive.",
                  CommandResult{false, std::move(log), std::move(unpack.stderr_text),
                                std::move(unpack.hint)});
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
    return cancelled(context, link, work_folder, log + installed.stdout_text);
  installed.stdout_text = trim(log + installed.stdout_text);
  CommandResult result = finish(context, std::move(installed));
  // A cancel during the last checks still counts: the answer must say what the user asked for.
  if (context.cancelled())
    return cancelled(context, link, work_folder, result.stdout_text);
  return result;
}

}  // namespace

CommandResult install_cli(const HostConfig& config, EventSink& sink,
                          const std::optional<std::string>& source_file, const StopSignal* cancel) {
  const ToolEnv built(config);
  const ToolEnv env = cancel ? built.cancelled_by(*cancel) : built;
  std::unique_ptr<InstallTranscript> transcript;
  if (auto folder = transcript_folder(EnvBlock::current())) {
    auto made = InstallTranscript::create(*folder, source_file);
    if (auto* created = std::get_if<std::unique_ptr<InstallTranscript>>(&made))
      transcript = std::move(*created);
  }
  // Without a transcript (no home folder, a cache folder that cannot be written) the install
  // runs all the same.
  if (!transcript)
    return run_pipeline(InstallContext{config, sink, env, nullptr}, source_file);
  OrderedJson announced = OrderedJson::object();
  announced["path"] = path_text(transcript->path());
  sink.emit(kTranscriptEvent, announced);
  TranscriptSink recorded(*transcript, sink);
  CommandResult result =
      run_pipeline(InstallContext{config, recorded, env, transcript.get()}, source_file);
  transcript->result(result);
  return result;
}

}  // namespace corvane
