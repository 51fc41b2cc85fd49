#include "installer/install_command.h"

#include <string>

#include "environment/python.h"
#include "installer/download.h"
#include "installer/install_context.h"
#include "installer/progress.h"
#include "installer/strategies.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

CommandResult fail(const InstallContext& context, std::string_view line, CommandResult result) {
  emit_progress(context.sink, stage::kFailed, 0, line, true);
  return result;
}

}  // namespace

CommandResult install_cli(const HostConfig& config, EventSink& sink) {
  const ToolEnv env(config);
  const InstallContext context{config, sink, env};

  emit_progress(sink, stage::kPreparing, 3, "Checking Python 3.11+…", false);
  PythonInfo python = find_python(env);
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

  std::string source;
  if (download.succeeded) {
    CommandResult unpack = unpack_archive(context, work.paths);
    log += unpack.stdout_text + "\n";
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
  installed.stdout_text = trim(log + installed.stdout_text);
  return verify_install(context, std::move(installed));
}

}  // namespace corvane
