#include "installer/strategies.h"

#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/failure_cause.h"
#include "installer/observed_run.h"
#include "installer/package_index.h"
#include "installer/platform_texts.h"
#include "installer/private_venv.h"
#include "installer/progress.h"
#include "installer/tool_network_lines.h"
#include "support/text.h"

namespace corvane {

const char* const kGenericInstallHint =
    "Install failed. The wizard downloads a GitHub tarball so a broken git-remote-https is not "
    "required.";

namespace {

// Ends with the folder the scripts went to.
constexpr const char* kPipUserHintStart =
    "Installed with pip --user. If `cvn` is missing from PATH, open a new terminal or add ";
constexpr const char* kNotOnPathHint =
    "Package installed, but `cvn` is not on PATH yet. Open a new terminal and retry, or run: "
    "python3 -m cvn_cli";

// Plain failures of the tools themselves, which bring no advice.
constexpr std::string_view kPipxFailed = "pipx-failed";
constexpr std::string_view kPipFailed = "pip-failed";

Failure cancelled() {
  return Failure::of(FailureKind::kCancelled).because("cancelled");
}

void installing(const InstallContext& context, uint8_t percent, std::string_view line) {
  emit_progress(context.sink, stage::kInstalling, percent, line, false);
}

StreamedRun installing_run(const InstallContext& context, const ToolEnv& env, std::string program,
                           std::vector<std::string> args, uint8_t start_percent) {
  const Command command = env.command(std::move(program), std::move(args));
  StreamedLines lines(stage::kInstalling, start_percent, context.sink);
  return lines.result(
      command,
      corvane::run(command, lines.options(install_run_options(context, stage::kInstalling))));
}

// pipx's own run: `args` with the offline find-links as pipx options.
StreamedRun pipx_run(const InstallContext& context, std::string program,
                     std::vector<std::string> args) {
  if (!context.offline())
    return installing_run(context, context.env, std::move(program), std::move(args), 55);
  std::string options;
  for (const auto& link : context.offline_find_links)
    options += (options.empty() ? "--find-links=" : " --find-links=") + link;
  // One argument: pipx's parser takes a separate value that begins with "--" for an option.
  args.insert(args.end() - 1, "--pip-args=" + options);
  const ToolEnv env = context.env.without_variables({"PIP_FIND_LINKS"});
  return installing_run(context, env, std::move(program), std::move(args), 55);
}

// pip's result, with the failed pipx attempt's output kept in front of it. When pip fails as
// plainly, the first failure, pipx's, is the cause.
InstallResult fall_back_to_pip(const InstallContext& context, const std::string& python,
                               const std::string& source, const StreamedRun& pipx) {
  InstallResult pip = install_with_pip_user(context, python, source);
  pip.result.stdout_text = trim(pipx.result.stdout_text + "\n" + pip.result.stdout_text);
  if (pip.failure.cause == kPipFailed)
    pip.failure.cause = kPipxFailed;
  return pip;
}

// pipx failed on the network, or offline found a package nowhere among the local files: pip
// would look in the same places, so it is not tried.
std::optional<InstallResult> stopped_before_pip(const InstallContext& context,
                                                std::string_view tool, const StreamedRun& failed) {
  if (context.offline() && !missing_offline_requirement(failed.result.stdout_text).empty()) {
    installing(context, 57,
               std::string(tool) +
                   " found a package it needs nowhere among the local files — "
                   "not trying pip, which looks in the same places.");
    return InstallResult::failed(tool_failure(failed, "missing-offline-package"), failed.result);
  }
  auto stopped = stopped_on_network(failed.result);
  if (stopped) {
    installing(context, 57,
               std::string(tool) + " failed on the network — not trying pip, which needs it too.");
  }
  return stopped;
}

// A failure of the source itself ends the install with the build's own line, no fallback.
std::optional<InstallResult> stopped_by_source(const InstallContext& context, std::string_view tool,
                                               const StreamedRun& failed) {
  auto stopped = stopped_on_source(failed.result);
  if (stopped) {
    installing(
        context, 57,
        std::string(tool) +
            " could not build the source — not trying another way, which would fail the same.");
  }
  return stopped;
}

enum class PipxTool { kProgram, kModule };

// The line announcing pip after a failed pipx attempt.
std::string fallback_line(const InstallContext& context, PipxTool tool, const StreamedRun& pipx) {
  if (tool == PipxTool::kModule)
    return "python -m pipx failed — falling back to pip --user";
  // Offline, pipx's shared venv fails on the missing index, which is not what broke the install.
  if (is_pipx_venv_failure(pipx.result.stdout_text) && !context.offline())
    return pipx_venv_failure_line();
  return "pipx install failed — falling back to pip --user";
}

// pipx refreshes its shared libraries (pip, setuptools, wheel) from the index before it installs;
// offline that fails with ERROR lines and a traceback, and the install goes on without them.
constexpr std::string_view kRefreshFailed = "Failed to upgrade shared libraries";
constexpr const char* kRefreshDidNotMatter =
    "pipx could not refresh its shared libraries without a network; the install does not need "
    "them.";

// A successful pipx run whose output shows that failure, offline: one line after its output says
// that it did not matter, so the success does not read as a failure.
void explain_offline_refresh(const InstallContext& context, CommandResult& installed) {
  if (!context.offline() || !contains(installed.stdout_text, kRefreshFailed))
    return;
  installing(context, 90, kRefreshDidNotMatter);
  installed.stdout_text += std::string("\n") + kRefreshDidNotMatter;
}

// One pipx attempt (pipx itself or the interpreter's module) and, when it fails plainly, pip.
InstallResult try_pipx(const InstallContext& context, PipxTool tool, std::string program,
                       std::vector<std::string> args, const std::string& python,
                       const std::string& source) {
  const std::string_view name = tool == PipxTool::kProgram ? "pipx" : "python -m pipx";
  StreamedRun pipx = pipx_run(context, std::move(program), std::move(args));
  if (pipx.result.ok) {
    explain_offline_refresh(context, pipx.result);
    return InstallResult::installed(std::move(pipx.result));
  }
  // A cancel starts no fallback.
  if (context.cancelled())
    return InstallResult::failed(cancelled(), std::move(pipx.result));
  if (auto stopped = stopped_by_source(context, name, pipx))
    return std::move(*stopped);
  if (auto stopped = stopped_before_pip(context, name, pipx))
    return std::move(*stopped);
  installing(context, 57, fallback_line(context, tool, pipx));
  return fall_back_to_pip(context, python, source, pipx);
}

// Box drawing and markers pip puts in front of a build's lines.
std::string bare_line(std::string_view line) {
  std::string text = trim(line);
  for (std::string_view mark : {"×", "│", "╰─>", "error:", "ERROR:"}) {
    if (starts_with(text, mark))
      text = trim(std::string_view(text).substr(mark.size()));
  }
  return text;
}

}  // namespace

Failure tool_failure(const StreamedRun& run, std::string cause) {
  if (!run.exited)
    return Failure::of(FailureKind::kSpawn, run.result.stderr_text).because(std::move(cause));
  if (run.status.signaled)
    return Failure::of(FailureKind::kSignal, {}, run.status.value).because(std::move(cause));
  return Failure::of(FailureKind::kExit, {}, run.status.value).because(std::move(cause));
}

bool is_plain_tool_failure(const Failure& failure) {
  // A tool that could not be started or waited for brought its own advice.
  if (!failure.is(FailureKind::kExit) && !failure.is(FailureKind::kSignal))
    return false;
  return failure.cause == kPipxFailed || failure.cause == kPipFailed;
}

std::optional<std::string> source_build_failure(std::string_view output) {
  // The most telling lines first; the step that failed when nothing more is said.
  static constexpr std::string_view kTelling[] = {
      "TOMLDecodeError", "Neither 'setup.py' nor 'pyproject.toml' found", "is not installable",
      "does not appear to be a Python project"};
  static constexpr std::string_view kStep[] = {
      "Getting requirements to build wheel did not run successfully",
      "Preparing metadata (pyproject.toml) did not run successfully",
      "python setup.py egg_info did not run successfully"};
  std::optional<std::string> step;
  std::string_view rest = output;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    for (std::string_view marker : kTelling) {
      if (contains(line, marker))
        return bare_line(line);
    }
    for (std::string_view marker : kStep) {
      if (!step && contains(line, marker))
        step = bare_line(line);
    }
  }
  return step;
}

std::optional<InstallResult> stopped_on_source(CommandResult record) {
  auto line = source_build_failure(record.stdout_text + "\n" + record.stderr_text);
  if (!line)
    return std::nullopt;
  record.stderr_text = *line;
  record.hint =
      "The source cannot be built as it is: mend it, or choose the CLI's wheel or "
      "release archive.";
  return InstallResult::failed(Failure::of(FailureKind::kSource, *line).because("build-failed"),
                               std::move(record));
}

std::optional<InstallResult> stopped_on_network(CommandResult record) {
  const NetworkFailure diagnosis = explain_network_failure(record);
  if (!diagnosis)
    return std::nullopt;
  return InstallResult::failed(network_failure_of(diagnosis), std::move(record));
}

bool is_pipx_venv_failure(std::string_view text) {
  std::string lower = to_lower(text);
  bool venv = contains(lower, "ensurepip") || contains(lower, "pipx/shared") ||
              contains(lower, "venv --clear");
  bool failure =
      contains(lower, "non-zero exit") || contains(lower, "failed") || contains(lower, "error");
  // Both halves are needed: "Error: ensurepip is missing" matches, but "Error: no such package"
  // does not, nor does a mere mention of pipx/shared in ordinary output.
  return venv && failure;
}

InstallResult install_with_pip_user(const InstallContext& context, const std::string& python,
                                    const std::string& source) {
  installing(context, 58, "Using python -m pip --user");
  StreamedRun pip = installing_run(context, context.env, python,
                                   {"-m", "pip", "install", "--user", "--upgrade", source}, 60);
  if (pip.result.ok) {
    pip.result.hint = kPipUserHintStart + user_script_dir(python, context.env) + ".";
    return InstallResult::installed(std::move(pip.result));
  }
  if (context.cancelled())
    return InstallResult::failed(cancelled(), std::move(pip.result));
  if (auto stopped = stopped_on_source(pip.result))
    return std::move(*stopped);
  if (pip.exited) {
    if (auto stopped = stopped_on_network(pip.result))
      return std::move(*stopped);
    if (is_externally_managed_refusal(pip.result.stdout_text)) {
      // The interpreter refuses user installs; never override that with --break-system-packages.
      InstallResult venv = install_into_private_venv(context, python, source);
      venv.result.stdout_text = trim(pip.result.stdout_text + "\n" + venv.result.stdout_text);
      return venv;
    }
  }
  return InstallResult::failed(tool_failure(pip, std::string(kPipFailed)), std::move(pip.result));
}

InstallResult install_package(const InstallContext& context, const std::string& python,
                              const std::string& source,
                              const std::optional<std::string>& pipx_spec_given) {
  const ToolEnv& env = context.env;
  const std::string pipx_spec = pipx_spec_given.value_or(source);
  // A cancelled probe answers "not there"; that must not choose the next strategy.
  const bool pipx_on_path = env.find_program("pipx").has_value();
  if (context.cancelled())
    return InstallResult::failed(cancelled(), {});
  if (pipx_on_path) {
    installing(context, 55, "Trying pipx…");
    return try_pipx(context, PipxTool::kProgram, "pipx",
                    {"install", "--force", "--python", python, pipx_spec}, python, source);
  }

  const Command pipx_probe = env.command(python, {"-m", "pipx", "--version"});
  const bool pipx_module =
      probe_answer(pipx_probe,
                   corvane::run(pipx_probe, install_probe_options(context, stage::kInstalling)),
                   env)
          .ok;
  if (context.cancelled())
    return InstallResult::failed(cancelled(), {});
  if (pipx_module) {
    installing(context, 55, "Trying python -m pipx…");
    return try_pipx(context, PipxTool::kModule, python,
                    {"-m", "pipx", "install", "--force", "--python", python, pipx_spec}, python,
                    source);
  }

  // pip would refuse a user install into this interpreter.
  const bool externally_managed = is_externally_managed(python, env);
  if (context.cancelled())
    return InstallResult::failed(cancelled(), {});
  if (externally_managed)
    return install_into_private_venv(context, python, source);
  installing(context, 58, "pipx not found — using python -m pip --user");
  return install_with_pip_user(context, python, source);
}

InstallResult verify_install(const InstallContext& context, InstallResult installed,
                             std::string_view plain_failure_hint) {
  CommandResult& record = installed.result;
  if (!installed.ok()) {
    if (is_plain_tool_failure(installed.failure)) {
      const bool venv_failure = !context.offline() && (is_pipx_venv_failure(record.stdout_text) ||
                                                       is_pipx_venv_failure(record.stderr_text));
      record.hint =
          venv_failure ? shared_venv_hint(context.config) : std::string(plain_failure_hint);
      if (venv_failure)
        installed.failure.cause = "pipx-shared-venv";
    }
    emit_progress(context.sink, stage::kFailed, 0, record.hint.value_or(record.stderr_text), true);
    return installed;
  }

  emit_progress(context.sink, stage::kVerifying, 95, "Checking `cvn --version`…", false);
  const Command probe = context.env.command("cvn", {"--version"});
  CommandResult version = probe_answer(
      probe, corvane::run(probe, install_probe_options(context, stage::kVerifying)), context.env);
  if (version.ok) {
    std::string text = version.stdout_text.empty() ? version.stderr_text : version.stdout_text;
    record.stdout_text = trim(record.stdout_text + "\n" + text);
    emit_progress(context.sink, stage::kInstalled, 100, text, true);
    return installed;
  }
  record.hint = kNotOnPathHint;
  emit_progress(context.sink, stage::kInstalled, 100, kNotOnPathHint, true);
  return installed;
}

}  // namespace corvane
