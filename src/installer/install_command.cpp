#include "installer/install_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "environment/desktop_proxy.h"
#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/cli_package.h"
#include "installer/cli_path.h"
#include "installer/download.h"
#include "installer/install_context.h"
#include "installer/local_source.h"
#include "installer/network_failure.h"
#include "installer/package_index.h"
#include "installer/progress.h"
#include "installer/strategies.h"
#include "installer/transcript.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/url.h"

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

// The folder the install prepared for its download or unpack. It is removed when the install
// ends, however it ends: a download or an unpacked archive (up to the size caps) is never left
// behind in the temporary folder.
class WorkFolder {
 public:
  WorkFolder() = default;
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() { remove(); }

  void use(std::filesystem::path dir) { dir_ = std::move(dir); }
  void remove() const {
    std::error_code ec;
    if (!dir_.empty())
      std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};

// Variables every child of an install gets on top of the child environment: no git (pipx's
// and pip's own among them) may wait at a prompt or on a stalled server for ever, and tools that
// only read the environment learn the proxy set in the desktop's settings.
std::vector<std::pair<std::string, std::string>> install_variables(const Settings& settings,
                                                                   const ToolEnv& env) {
  std::vector<std::pair<std::string, std::string>> variables = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_HTTP_LOW_SPEED_LIMIT", "1"},
      {"GIT_HTTP_LOW_SPEED_TIME", std::to_string(settings.download_stall_seconds)}};
  auto proxy =
      desktop_proxy_variables(env.env(), settings.archive_url(), *platform_proxy_resolver());
  variables.insert(variables.end(), proxy.begin(), proxy.end());
  return variables;
}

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
                                              PreparedSource& ready) {
  PreparedWorkDir work;
  if (local.kind == LocalSourceKind::kArchive) {
    work = prepare_work_dir();
    if (!work.result.ok) {
      const std::string line = work.result.stderr_text;
      return fail(context, line, std::move(work.result));
    }
    folder.use(work.paths.dir);
  }
  PreparedSource prepared = prepare_local_source(context, local, work.paths);
  if (!prepared.result.ok) {
    // A cancelled unpack is the pipeline's to answer.
    if (context.cancelled()) {
      ready.log = std::move(prepared.result.stdout_text);
      return std::nullopt;
    }
    return std::move(prepared.result);
  }
  ready = std::move(prepared);
  return std::nullopt;
}

constexpr const char* kNoBuildBackendHint =
    "Building the CLI from source needs setuptools, which cannot be downloaded without a "
    "network: install python3-setuptools, or choose a .whl";

// How pip may get packages for one install, and the environment its children get for that.
struct PipAccess {
  ToolEnv env;
  IndexCheck check;
  std::vector<std::string> offline_links = {};  // the index cannot be reached: where pip looks

  bool offline() const { return !offline_links.empty(); }
  // The install's context with this environment; it refers to this access, which must outlive it.
  InstallContext context_for(const InstallContext& base) const {
    return {base.config, base.sink, env, base.observer, offline_links};
  }
};

// Asks the index once; when it cannot be reached, pip is kept off the network (no retries for
// it) and takes packages from `find_links`, plus for a source that needs building the system's
// wheels of a build backend. A build with nothing to build with ends the install here, before
// any tool runs.
std::variant<PipAccess, CommandResult> pip_access(const InstallContext& context,
                                                  const std::string& python,
                                                  std::vector<std::string> find_links,
                                                  bool needs_build) {
  PipAccess access{context.env, check_package_index(context, python)};
  if (access.check.reachable || context.cancelled()) {
    if (find_links.empty())
      return access;
    // A folder of wheels is where the CLI's own dependencies are looked for first.
    access.env = context.env.with_variables(
        {{"PIP_FIND_LINKS", find_links_value(find_links, context.env.env())}});
    return access;
  }
  if (needs_build) {
    const std::vector<std::string> backend =
        offline_build_backend_dirs(context.config.layout.python_wheel_dirs);
    if (backend.empty()) {
      const std::string text = network_failure_text(access.check.failure);
      return CommandResult::failure(text, kNoBuildBackendHint);
    }
    find_links.insert(find_links.end(), backend.begin(), backend.end());
  }
  access.env = context.env.with_variables(offline_pip_variables(find_links, context.env.env()));
  access.offline_links = corvane::find_links(find_links, context.env.env());
  emit_progress(context.sink, stage::kInstalling, 55,
                "The package index " + url_host(access.check.index) +
                    " cannot be reached — installing from local files only.",
                false);
  return access;
}

// The advice for an install that pip could not finish without its index: a package it needs
// is not among the local files.
void explain_offline_failure(const PipAccess& access, CommandResult& installed) {
  const std::string missing = missing_offline_requirement(installed.stdout_text);
  if (missing.empty())
    return;
  installed.stderr_text = "The CLI needs " + missing + ", which is not among the local files. " +
                          network_failure_text(access.check.failure);
  installed.hint =
      "Choose a folder of wheels that holds the CLI and everything it needs, or connect to the "
      "network and try again.";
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

// pipx or pip on `source` with what `pip` allows; the install's log so far goes in front of
// their output.
CommandResult install_with(const InstallContext& installing, const PipAccess& pip,
                           const std::string& interpreter, const std::string& source,
                           const std::optional<std::string>& pipx_spec, const std::string& log) {
  CommandResult installed = install_package(installing, interpreter, source, pipx_spec);
  installed.stdout_text = trim(log + installed.stdout_text);
  if (!installed.ok && pip.offline())
    explain_offline_failure(pip, installed);
  return installed;
}

// One line in the log and the install's end, when the way to the download's host failed: git
// and a second download would need the same way.
CommandResult stopped_by_network(const InstallContext& context, const NetworkFailure& failure,
                                 const std::string& log) {
  const bool proxy = failure.cause == NetworkCause::kProxyUnreachable ||
                     failure.cause == NetworkCause::kProxyAuth ||
                     failure.cause == NetworkCause::kProxyRefused;
  emit_progress(context.sink, stage::kDownloading, 15,
                std::string("Not trying git or a second download: they would ") +
                    (proxy ? "go through the same proxy." : "ask " + failure.host + " too."),
                false);
  const std::string text = network_failure_text(failure);
  return fail(context, text, CommandResult{false, trim(log), text, network_failure_hint(failure)});
}

CommandResult install_from_file(const InstallContext& context, const LocalSource& local,
                                const std::string& interpreter, const CommandLink& link,
                                WorkFolder& work_folder) {
  PreparedSource ready;
  if (auto failed = use_local_source(context, local, work_folder, ready))
    return std::move(*failed);
  if (context.cancelled())
    return cancelled(context, link, work_folder, ready.log);
  auto access = pip_access(context, interpreter, ready.find_links, ready.needs_build);
  if (auto* failed = std::get_if<CommandResult>(&access)) {
    const std::string line = failed->stderr_text;
    failed->stdout_text = trim(ready.log);
    return fail(context, line, std::move(*failed));
  }
  const PipAccess& pip = std::get<PipAccess>(access);
  const InstallContext installing = pip.context_for(context);
  // Offline, pip can look nowhere but the wheel's own folder, so the name alone finds it.
  std::optional<std::string> pipx_spec;
  if (pip.offline() && !ready.needs_build)
    pipx_spec = pinned_requirement(ready.source);
  CommandResult installed =
      install_with(installing, pip, interpreter, ready.source, pipx_spec, ready.log);
  if (context.cancelled())
    return cancelled(context, link, work_folder, installed.stdout_text);
  // Offline, pipx's shared venv fails on the missing index, which is not what broke the install.
  if (!installed.ok && !installed.hint &&
      (pip.offline() || !is_pipx_venv_failure(installed.stdout_text))) {
    installed.hint = kLocalInstallFailedHint;
  }
  CommandResult result = finish(installing, std::move(installed));
  if (context.cancelled())
    return cancelled(context, link, work_folder, result.stdout_text);
  return result;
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

  if (local)
    return install_from_file(context, *local, interpreter, link, work_folder);

  PreparedWorkDir work = prepare_work_dir();
  if (!work.result.ok) {
    const std::string line = work.result.stderr_text;
    return fail(context, line, std::move(work.result));
  }
  work_folder.use(work.paths.dir);

  DownloadOutcome download = download_archive(context, work.paths, interpreter);
  std::string log;
  if (!download.result.stdout_text.empty())
    log += download.result.stdout_text + "\n";
  if (context.cancelled())
    return cancelled(context, link, work_folder, log);
  if (!download.succeeded && download.failure.ends_install())
    return stopped_by_network(context, download.failure, log);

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

  // Building the source needs the package index too (GitHub may answer where it does not);
  // without it pip is not left to retry, and with nothing to build with there is no point in
  // going on.
  auto access = pip_access(context, interpreter, {}, true);
  if (auto* failed = std::get_if<CommandResult>(&access)) {
    if (!download.succeeded) {
      emit_progress(sink, stage::kInstalling, 40,
                    "Not trying git: building from it needs the package index, which cannot be "
                    "reached.",
                    false);
    }
    // A failed download is still the first step that failed.
    if (download.failure) {
      failed->stderr_text = network_failure_text(download.failure);
      failed->hint = network_failure_hint(download.failure);
    }
    failed->stdout_text = trim(log);
    const std::string line = failed->stderr_text;
    return fail(context, line, std::move(*failed));
  }
  const PipAccess& pip = std::get<PipAccess>(access);
  const InstallContext installing = pip.context_for(context);
  CommandResult installed = install_with(installing, pip, interpreter, source, std::nullopt, log);
  if (context.cancelled())
    return cancelled(context, link, work_folder, installed.stdout_text);
  // The first step that failed tells why: the download's own cause, not what git said after it.
  if (!installed.ok && download.failure) {
    installed.stderr_text = network_failure_text(download.failure);
    installed.hint = network_failure_hint(download.failure);
  }
  CommandResult result = finish(installing, std::move(installed));
  // A cancel during the last checks still counts: the answer must say what the user asked for.
  if (context.cancelled())
    return cancelled(context, link, work_folder, result.stdout_text);
  return result;
}

}  // namespace

CommandResult install_cli(const HostConfig& config, EventSink& sink,
                          const std::optional<std::string>& source_file, const StopSignal* cancel) {
  const ToolEnv plain(config);
  const ToolEnv built = plain.with_variables(install_variables(config.settings, plain));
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
