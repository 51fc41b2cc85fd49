#include "installer/install_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "environment/desktop_proxy.h"
#include "environment/network_failure_text.h"
#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/cli_package.h"
#include "installer/cli_path.h"
#include "installer/download.h"
#include "installer/failure_cause.h"
#include "installer/install_context.h"
#include "installer/local_source.h"
#include "installer/package_index.h"
#include "installer/progress.h"
#include "installer/source_unpack.h"
#include "installer/strategies.h"
#include "installer/transcript.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

constexpr const char* kCancelledText = "Install cancelled.";

Failure failure_because(FailureKind kind, std::string cause) {
  return Failure::of(kind).because(std::move(cause));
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
// behind in the temporary folder. With the host's background keeper, the removal does not hold
// back the answer.
class WorkFolder {
 public:
  explicit WorkFolder(ThreadKeeper* background) : background_(background) {}
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() { remove(); }

  void use(std::filesystem::path dir) { dir_ = std::move(dir); }
  void remove() { discard_work_dir(std::exchange(dir_, {}), background_); }

 private:
  ThreadKeeper* background_;
  std::filesystem::path dir_;
};

// Variables every child of an install gets on top of the child environment: no git (pipx's
// and pip's own among them) may wait at a prompt or on a stalled server for ever, and tools that
// only read the environment learn the proxy set in the desktop's settings.
std::vector<std::pair<std::string, std::string>> install_variables(const Settings& settings,
                                                                   const DesktopProxy& desktop) {
  std::vector<std::pair<std::string, std::string>> variables = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_HTTP_LOW_SPEED_LIMIT", "1"},
      {"GIT_HTTP_LOW_SPEED_TIME", std::to_string(settings.download_stall_seconds)}};
  // A git source on https stays there, redirects included (git hands this to curl's redirect
  // rule too).
  if (ascii_lower(settings.git_source()).starts_with("git+https:"))
    variables.emplace_back("GIT_ALLOW_PROTOCOL", "https");
  variables.insert(variables.end(), desktop.variables.begin(), desktop.variables.end());
  return variables;
}

constexpr const char* kNoBuildBackendHint =
    "Building the CLI from source needs setuptools, which cannot be downloaded without a "
    "network: install python3-setuptools, or choose a .whl";

// How pip may get packages for one install, and the environment its children get for that.
struct PipAccess {
  ToolEnv env;
  IndexCheck check;
  std::vector<std::string> offline_links = {};  // the index cannot be reached: where pip looks
  bool can_build = true;  // false: offline, and no build backend among the local wheels

  bool offline() const { return !offline_links.empty(); }
  // The install's context with this environment; it refers to this access, which must outlive it.
  InstallContext context_for(const InstallContext& base) const {
    return {base.config, base.sink, env, base.observer, offline_links};
  }
};

// Asks the index once; when it cannot be reached, pip is kept off the network (no retries for
// it) and takes packages from `find_links`, plus for a source that needs building the system's
// wheels of a build backend.
PipAccess pip_access(const InstallContext& context, const std::string& python,
                     std::vector<std::string> find_links, bool needs_build) {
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
      access.can_build = false;
      return access;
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
void explain_offline_failure(const PipAccess& access, InstallResult& installed) {
  const std::string missing = missing_offline_requirement(installed.result.stdout_text);
  if (missing.empty())
    return;
  installed.result.stderr_text = "The CLI needs " + missing +
                                 ", which is not among the local files. " +
                                 network_failure_text(access.check.failure);
  installed.result.hint =
      "Choose a folder of wheels that holds the CLI and everything it needs, or connect to the "
      "network and try again.";
  installed.failure.cause = "missing-offline-package";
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

// What one install works with as its steps go.
struct Install {
  Install(const InstallContext& install_context, std::optional<std::string> file)
      : context(install_context), source_file(std::move(file)) {}

  const InstallContext& context;
  std::optional<std::string> source_file;
  CommandLink link;
  WorkFolder work_folder{context.config.background};
  std::optional<LocalSource> local;
  PythonInfo python;
  std::string interpreter;
  PreparedWorkDir work;
  DownloadOutcome download;
  CommandResult unpacked;  // the unpack's record
  PreparedSource ready;    // what the installers are given
  std::optional<PipAccess> pip;
  std::optional<InstallContext> installing;  // with the access's environment
  std::string log;                           // the install log: the output of every run so far
  std::optional<InstallResult> installed;
};

// A step either lets the install go on or ends it with the failure that says why; the words come
// from answer_failed().
using Step = Status (*)(Install&);

Status check_source(Install& run) {
  Expected<LocalSource> checked = check_local_source(*run.source_file);
  if (!checked)
    return std::move(checked).error();
  run.local = std::move(*checked);
  return {};
}

Status find_interpreter(Install& run) {
  emit_progress(run.context.sink, stage::kPreparing, 3, "Checking Python 3.11+…", false);
  run.python = find_python(run.context.env);
  if (run.context.observer) {
    run.context.observer->python_chosen(
        run.python.path, run.python.version,
        how_python_was_chosen(run.python, run.context.config.layout));
  }
  return {};
}

Status require_interpreter(Install& run) {
  if (!run.python.ok)
    return failure_because(FailureKind::kInvalid, "no-python");
  run.interpreter = run.python.path.value_or("python3");
  return {};
}

Status make_work_dir(Install& run) {
  run.work = prepare_work_dir();
  if (!run.work.result.ok)
    return failure_because(FailureKind::kFile, "work-dir");
  run.work_folder.use(run.work.paths.dir);
  return {};
}

// A local archive needs the work folder; a wheel or folder is installed where it is.
Status make_work_dir_for_archive(Install& run) {
  if (run.local->kind != LocalSourceKind::kArchive) {
    run.ready = ready_local_source(run.context, *run.local);
    return {};
  }
  return make_work_dir(run);
}

Status unpack_local(Install& run) {
  if (run.local->kind != LocalSourceKind::kArchive)
    return {};
  run.unpacked = unpack_local_archive(run.context, *run.local, run.work.paths);
  run.log = run.unpacked.stdout_text + "\n";
  return {};
}

Status check_unpacked_local(Install& run) {
  if (run.local->kind != LocalSourceKind::kArchive)
    return {};
  if (!run.unpacked.ok)
    return failure_because(FailureKind::kSource, "unpack-failed");
  Expected<PreparedSource> ready = unpacked_local_source(run.context, *run.local, run.work.paths);
  if (!ready)
    return std::move(ready).error();
  run.ready = std::move(*ready);
  return {};
}

Status download(Install& run) {
  run.download = download_archive(run.context, run.work.paths, run.interpreter);
  if (!run.download.result.stdout_text.empty())
    run.log += run.download.result.stdout_text + "\n";
  return {};
}

// When the way to the download's host failed, git and a second download would need the same
// way: one line in the log and the install ends.
Status stop_on_network(Install& run) {
  const NetworkFailure& failure = run.download.failure;
  if (run.download.succeeded || !failure.ends_install())
    return {};
  const bool proxy = failure.is_proxy_cause();
  emit_progress(run.context.sink, stage::kDownloading, 15,
                std::string("Not trying git or a second download: they would ") +
                    (proxy ? "go through the same proxy." : "ask " + failure.host + " too."),
                false);
  return network_failure_of(failure);
}

Status unpack_download(Install& run) {
  if (!run.download.succeeded)
    return {};
  run.unpacked = unpack_archive(run.context, run.work.paths);
  run.log += run.unpacked.stdout_text + "\n";
  return {};
}

// The unpacked archive, else git.
Status choose_source(Install& run) {
  EventSink& sink = run.context.sink;
  if (!run.download.succeeded) {
    emit_progress(sink, stage::kInstalling, 40,
                  "Archive download failed; trying git with a working git-remote-https…", false);
    run.ready = {run.context.config.settings.git_source(), {}, true};
    return {};
  }
  if (!run.unpacked.ok)
    return failure_because(FailureKind::kSource, "unpack-failed");
  emit_progress(sink, stage::kInstalling, 55, "Installing from local source (no git)…", false);
  run.ready = {path_text(run.work.paths.source), {}, true};
  return {};
}

// The download's own failure, when it failed: still the first step that failed, whatever came
// after it.
const NetworkFailure* failed_download(const Install& run) {
  return !run.local && run.download.failure ? &run.download.failure : nullptr;
}

// Building a source needs the package index too (GitHub may answer where it does not); without
// it pip is not left to retry, and with nothing to build with there is no point in going on.
Status reach_packages(Install& run) {
  const InstallContext& context = run.context;
  run.pip = pip_access(context, run.interpreter, run.ready.find_links, run.ready.needs_build);
  if (run.pip->can_build) {
    run.installing.emplace(run.pip->context_for(context));
    return {};
  }
  if (!run.local && !run.download.succeeded) {
    emit_progress(context.sink, stage::kInstalling, 40,
                  "Not trying git: building from it needs the package index, which cannot be "
                  "reached.",
                  false);
  }
  if (const NetworkFailure* first = failed_download(run))
    return network_failure_of(*first);
  return failure_because(FailureKind::kNetwork, "no-build-backend");
}

// pipx or pip on the source with what pip allows; the install's log so far goes in front of
// their output.
Status install(Install& run) {
  const PipAccess& pip = *run.pip;
  // Offline, pip can look nowhere but the wheel's own folder, so the name alone finds it.
  std::optional<std::string> pipx_spec;
  if (run.local && pip.offline() && !run.ready.needs_build)
    pipx_spec = pinned_requirement(run.ready.source);
  InstallResult installed =
      install_package(*run.installing, run.interpreter, run.ready.source, pipx_spec);
  installed.result.stdout_text = trim(run.log + installed.result.stdout_text);
  run.log = installed.result.stdout_text;
  if (!installed.ok() && pip.offline())
    explain_offline_failure(pip, installed);
  // The first step that failed tells why: the download's own cause, not what git said after it.
  if (const NetworkFailure* first = failed_download(run); first && !installed.ok()) {
    installed.result.stderr_text = network_failure_text(*first);
    installed.result.hint = network_failure_hint(*first);
    installed.failure = network_failure_of(*first);
  }
  run.installed = std::move(installed);
  return {};
}

// The last step: `cvn --version`, then whether the user's own terminal will find it.
InstallResult finish(Install& run) {
  const char* plain_hint = run.local ? kLocalInstallFailedHint : kGenericInstallHint;
  InstallResult result = verify_install(*run.installing, std::move(*run.installed), plain_hint);
  if (result.ok())
    check_login_shell_path(*run.installing, result.result);
  run.log = result.result.stdout_text;
  return result;
}

// Each list ends with the install; finish() closes it.
constexpr Step kFromFile[] = {
    check_source, find_interpreter,     require_interpreter, make_work_dir_for_archive,
    unpack_local, check_unpacked_local, reach_packages,      install};
constexpr Step kFromDownload[] = {find_interpreter, require_interpreter, make_work_dir,
                                  download,         stop_on_network,     unpack_download,
                                  choose_source,    reach_packages,      install};

// The answer of an install that a step ended, in words made here from the step's failure and
// what the install knew by then, with its last event.
InstallResult answer_failed(Install& run, Failure why) {
  std::string line;
  CommandResult said;
  if (why.is(FailureKind::kCancelled)) {
    run.link.remove_if_new();
    run.work_folder.remove();
    said = CommandResult{false, trim(run.log), kCancelledText, std::nullopt};
  } else if (why.cause == "no-python") {
    said =
        CommandResult::failure("Python 3.11+ not found.", "Install Python 3.11+, then try again.");
  } else if (why.cause == "work-dir") {
    said = std::move(run.work.result);
  } else if (why.cause == "unpack-failed") {
    // The log so far, not trimmed: the unpack's output ends it.
    said = CommandResult{false, run.log, std::move(run.unpacked.stderr_text),
                         std::move(run.unpacked.hint)};
    line = run.local ? "Could not unpack the install file." : "Could not unpack the CLI archive.";
  } else if (why.cause == "no-build-backend") {
    said = CommandResult{false, trim(run.log), network_failure_text(run.pip->check.failure),
                         kNoBuildBackendHint};
  } else if (why.is(FailureKind::kNetwork)) {
    said = CommandResult{false, trim(run.log), network_failure_text(run.download.failure),
                         network_failure_hint(run.download.failure)};
  } else {
    // The source was refused before any tool ran on it.
    said = CommandResult{false, run.log, why.detail, local_source_hint(why)};
  }
  if (line.empty())
    line = said.stderr_text;
  emit_progress(run.context.sink, stage::kFailed, 0, line, true);
  return InstallResult::failed(std::move(why), std::move(said));
}

Failure cancel_failure() {
  return failure_because(FailureKind::kCancelled, "cancelled");
}

// The steps in order, with one check between them: a cancelled install takes no further step.
template <size_t N>
InstallResult run_steps(Install& run, const Step (&steps)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (i > 0 && run.context.cancelled())
      return answer_failed(run, cancel_failure());
    if (Status done = steps[i](run); !done)
      return answer_failed(run, std::move(done).error());
  }
  if (run.context.cancelled())
    return answer_failed(run, cancel_failure());
  InstallResult result = finish(run);
  // A cancel during the last checks still counts: the answer must say what the user asked for.
  return run.context.cancelled() ? answer_failed(run, cancel_failure()) : result;
}

InstallResult run_pipeline(const InstallContext& context,
                           const std::optional<std::string>& source_file) {
  Install run(context, source_file);
  return source_file ? run_steps(run, kFromFile) : run_steps(run, kFromDownload);
}

}  // namespace

InstallResult install_cli(const HostConfig& config, EventSink& sink,
                          const std::optional<std::string>& source_file, const StopSignal* cancel) {
  const ToolEnv plain(config);
  const DesktopProxy desktop =
      desktop_proxy(plain.env(), config.settings.archive_url(), *platform_proxy_resolver());
  const ToolEnv built = plain.with_variables(install_variables(config.settings, desktop));
  const ToolEnv env = cancel ? built.cancelled_by(*cancel) : built;
  std::unique_ptr<InstallTranscript> transcript;
  if (auto folder = transcript_folder(EnvBlock::current())) {
    if (auto made = InstallTranscript::create(*folder, source_file))
      transcript = std::move(*made);
  }
  // Without a transcript (no home folder, a cache folder that cannot be written) the install
  // runs all the same.
  if (!transcript) {
    if (!desktop.note.empty())
      emit_progress(sink, stage::kPreparing, 2, desktop.note, false);
    return run_pipeline(InstallContext{config, sink, env, nullptr}, source_file);
  }
  OrderedJson announced = OrderedJson::object();
  announced["path"] = path_text(transcript->path());
  sink.emit(kTranscriptEvent, announced);
  TranscriptSink recorded(*transcript, sink);
  if (!desktop.note.empty())
    emit_progress(recorded, stage::kPreparing, 2, desktop.note, false);
  InstallResult result =
      run_pipeline(InstallContext{config, recorded, env, transcript.get()}, source_file);
  transcript->result(result.result);
  return result;
}

InstallResult install_cli_command(const HostConfig& config, InstallControl& installs,
                                  EventSink& sink, const std::optional<std::string>& source_file) {
  std::shared_ptr<StopSignal> cancel = installs.begin(config.stop);
  if (!cancel) {
    return InstallResult::failed(
        Failure::of(FailureKind::kInvalid).because("install-running"),
        CommandResult::failure("An install is already running.",
                               "Wait for it to end, or cancel it, then try again."));
  }
  // A repair is the same install: pipx --force and the private venv made anew replace what does
  // not run, in place.
  return install_cli(config, sink, source_file, cancel.get());
}

}  // namespace corvane
