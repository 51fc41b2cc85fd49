#include "installer/strategies.h"

#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/network_failure.h"
#include "installer/observed_run.h"
#include "installer/package_index.h"
#include "installer/platform_texts.h"
#include "installer/private_venv.h"
#include "installer/progress.h"
#include "installer/streamed_run.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr const char* kGenericHint =
    "Install failed. The wizard downloads a GitHub tarball so a broken git-remote-https is not "
    "required.";
// Ends with the folder the scripts went to.
constexpr const char* kPipUserHintStart =
    "Installed with pip --user. If `cvn` is missing from PATH, open a new terminal or add ";
constexpr const char* kNotOnPathHint =
    "Package installed, but `cvn` is not on PATH yet. Open a new terminal and retry, or run: "
    "python3 -m cvn_cli";

void installing(const InstallContext& context, uint8_t percent, std::string_view line) {
  emit_progress(context.sink, stage::kInstalling, percent, line, false);
}

CommandResult installing_run(const InstallContext& context, std::string program,
                             std::vector<std::string> args, uint8_t start_percent) {
  return run_streamed(Command{std::move(program), std::move(args)}, stage::kInstalling,
                      start_percent, context.sink, context.env, context.observer);
}

// pipx's own run: `args` with the offline find-links as pipx options.
CommandResult pipx_run(const InstallContext& context, std::string program,
                       std::vector<std::string> args) {
  if (!context.offline())
    return installing_run(context, std::move(program), std::move(args), 55);
  std::string options;
  for (const auto& link : context.offline_find_links)
    options += (options.empty() ? "--find-links=" : " --find-links=") + link;
  // One argument: pipx's parser takes a separate value that begins with "--" for an option.
  args.insert(args.end() - 1, "--pip-args=" + options);
  const ToolEnv env = context.env.without_variables({"PIP_FIND_LINKS"});
  return run_streamed(Command{std::move(program), std::move(args)}, stage::kInstalling, 55,
                      context.sink, env, context.observer);
}

// pip's result, with the failed pipx attempt's output kept in front of it.
CommandResult fall_back_to_pip(const InstallContext& context, const std::string& python,
                               const std::string& source, const std::string& pipx_output) {
  CommandResult pip = install_with_pip_user(context, python, source);
  pip.stdout_text = trim(pipx_output + "\n" + pip.stdout_text);
  return pip;
}

// pipx failed on the network, or offline found a package nowhere among the local files: pip
// would look in the same places, so it is not tried.
std::optional<CommandResult> stopped_on_network(const InstallContext& context,
                                                std::string_view tool, CommandResult failed) {
  if (context.offline() && !missing_offline_requirement(failed.stdout_text).empty()) {
    installing(context, 57,
               std::string(tool) +
                   " found a package it needs nowhere among the local files — "
                   "not trying pip, which looks in the same places.");
    return failed;
  }
  if (!explain_network_failure(failed))
    return std::nullopt;
  installing(context, 57,
             std::string(tool) + " failed on the network — not trying pip, which needs it too.");
  return failed;
}

// A failure of the source itself: the install ends with the build's own line, no fallback.
std::optional<CommandResult> stopped_on_source(const InstallContext& context, std::string_view tool,
                                               CommandResult failed) {
  auto line = source_build_failure(failed.stdout_text + "\n" + failed.stderr_text);
  if (!line)
    return std::nullopt;
  installing(
      context, 57,
      std::string(tool) +
          " could not build the source — not trying another way, which would fail the same.");
  failed.stderr_text = *line;
  failed.hint =
      "The source cannot be built as it is: mend it, or choose the CLI's wheel or "
      "release archive.";
  return failed;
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

bool is_pipx_venv_failure(std::string_view text) {
  std::string lower = to_lower(text);
  bool venv = contains(lower, "ensurepip") || contains(lower, "pipx/shared") ||
              contains(lower, "venv --clear");
  bool failure =
      contains(lower, "non-zero exit") || contains(lower, "failed") || contains(lower, "error");
  return venv && failure;
}

CommandResult install_with_pip_user(const InstallContext& context, const std::string& python,
                                    const std::string& source) {
  installing(context, 58, "Using python -m pip --user");
  CommandResult pip =
      installing_run(context, python, {"-m", "pip", "install", "--user", "--upgrade", source}, 60);
  if (pip.ok) {
    pip.hint = kPipUserHintStart + user_script_dir(python, context.env) + ".";
  } else if (auto stopped = stopped_on_source(context, "pip", pip)) {
    return std::move(*stopped);
  } else if (!pip.hint && explain_network_failure(pip)) {
    return pip;
  } else if (!pip.hint && is_externally_managed_refusal(pip.stdout_text)) {
    // The interpreter refuses user installs; never override that with --break-system-packages.
    CommandResult venv = install_into_private_venv(context, python, source);
    venv.stdout_text = trim(pip.stdout_text + "\n" + venv.stdout_text);
    return venv;
  }
  return pip;
}

CommandResult install_package(const InstallContext& context, const std::string& python,
                              const std::string& source,
                              const std::optional<std::string>& pipx_spec_given) {
  const ToolEnv& env = context.env;
  const std::string pipx_spec = pipx_spec_given.value_or(source);
  // A cancelled probe answers "not there"; that must not choose the next strategy.
  const auto stopped = [&] { return context.cancelled(); };
  const auto cancelled = [] { return CommandResult::failure("Install cancelled."); };
  const bool pipx_on_path = find_on_path("pipx", env).has_value();
  if (stopped())
    return cancelled();
  if (pipx_on_path) {
    installing(context, 55, "Trying pipx…");
    CommandResult pipx =
        pipx_run(context, "pipx", {"install", "--force", "--python", python, pipx_spec});
    if (pipx.ok || context.cancelled())
      return pipx;
    if (auto stopped = stopped_on_source(context, "pipx", pipx))
      return std::move(*stopped);
    if (auto stopped = stopped_on_network(context, "pipx", pipx))
      return std::move(*stopped);
    installing(context, 57,
               is_pipx_venv_failure(pipx.stdout_text) && !context.offline()
                   ? pipx_venv_failure_line()
                   : "pipx install failed — falling back to pip --user");
    return fall_back_to_pip(context, python, source, pipx.stdout_text);
  }

  const bool pipx_module =
      run_captured_observed(context, stage::kInstalling, python, {"-m", "pipx", "--version"}).ok;
  if (stopped())
    return cancelled();
  if (pipx_module) {
    installing(context, 55, "Trying python -m pipx…");
    CommandResult pipx = pipx_run(
        context, python, {"-m", "pipx", "install", "--force", "--python", python, pipx_spec});
    if (pipx.ok || context.cancelled())
      return pipx;
    if (auto stopped = stopped_on_source(context, "python -m pipx", pipx))
      return std::move(*stopped);
    if (auto stopped = stopped_on_network(context, "python -m pipx", pipx))
      return std::move(*stopped);
    installing(context, 57, "python -m pipx failed — falling back to pip --user");
    return fall_back_to_pip(context, python, source, pipx.stdout_text);
  }

  // pip would refuse a user install into this interpreter.
  const bool externally_managed = is_externally_managed(python, env);
  if (stopped())
    return cancelled();
  if (externally_managed)
    return install_into_private_venv(context, python, source);
  installing(context, 58, "pipx not found — using python -m pip --user");
  return install_with_pip_user(context, python, source);
}

CommandResult verify_install(const InstallContext& context, CommandResult installed) {
  if (!installed.ok) {
    if (!installed.hint) {
      bool venv_failure = !context.offline() && (is_pipx_venv_failure(installed.stdout_text) ||
                                                 is_pipx_venv_failure(installed.stderr_text));
      installed.hint = venv_failure ? shared_venv_hint(context.config) : kGenericHint;
    }
    emit_progress(context.sink, stage::kFailed, 0, *installed.hint, true);
    return installed;
  }

  emit_progress(context.sink, stage::kVerifying, 95, "Checking `cvn --version`…", false);
  CommandResult version = run_captured_observed(context, stage::kVerifying, "cvn", {"--version"});
  if (version.ok) {
    std::string text = version.stdout_text.empty() ? version.stderr_text : version.stdout_text;
    installed.stdout_text = trim(installed.stdout_text + "\n" + text);
    emit_progress(context.sink, stage::kInstalled, 100, text, true);
    return installed;
  }
  installed.hint = kNotOnPathHint;
  emit_progress(context.sink, stage::kInstalled, 100, kNotOnPathHint, true);
  return installed;
}

}  // namespace corvane
