#include <filesystem>

#include "commands/cli_runner.h"
#include "commands/gather_files.h"
#include "commands/outline_cleanup.h"
#include "commands/project_commands.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr const char* kNoFolder = "Choose a project folder on the previous step.";

ExtractResult extract_failure(CommandResult result) {
  return ExtractResult{std::move(result), std::nullopt, std::nullopt};
}

// An older CLI has no --outline-only / --json and says so when given them.
bool rejected_new_options(const CommandResult& run) {
  std::string text = to_lower(run.stdout_text + "\n" + run.stderr_text);
  return contains(text, "no such option") || contains(text, "unrecognized arguments");
}

// The outline a run left behind. After a failed run, a file that is exactly as it was before the
// extraction started is a leftover of an earlier one and does not count: reading it back would
// report the failure as a success.
class OutlineReader {
 public:
  explicit OutlineReader(const std::string& project)
      : project_(project), before_(snapshot_file(outline_file(project))) {}

  std::optional<Json> after(const CommandResult& run) const {
    if (!run.ok && before_ && snapshot_file(outline_file(project_)) == before_)
      return std::nullopt;
    return load_saved_outline(project_);
  }

 private:
  std::string project_;
  std::optional<FileSnapshot> before_;
};

std::vector<std::string> gather_run_args(const std::string& project, const std::string& file,
                                         bool outline_only, bool stub) {
  std::vector<std::string> args = {"gather", "run", "--root", project, "--file", file};
  if (outline_only) {
    args.push_back("--outline-only");
    args.push_back("--json");
  }
  if (stub)
    args.push_back("--stub");
  return args;
}

void rewrite_outline(const std::string& project, const Json& outline) {
  std::string text = outline.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // The cleaned outline still reaches the page when the file cannot be rewritten.
  (void)write_text_file(outline_file(project), text);
}

}  // namespace

ExtractResult gather_extract(const HostConfig& config, const std::string& path,
                             const std::string& requirements, bool stub) {
  const std::string project = trim(path);
  const std::string text = trim(requirements);
  if (project.empty()) {
    return extract_failure(
        CommandResult::failure(kNoFolder,
                               "Run cvn init first, or pick an existing control-plane "
                               "folder."));
  }
  if (text.empty())
    return extract_failure(CommandResult::failure("Paste natural-language requirements first."));

  std::error_code ec;
  std::filesystem::create_directories(gather_dir(project), ec);
  if (ec) {
    return extract_failure(CommandResult::failure(
        os_error_text(ec.value()), "Could not create .cvn/gather in the project folder."));
  }
  const std::filesystem::path source = requirements_file(project);
  if (auto error = write_text_file(source, text + "\n"))
    return extract_failure(CommandResult::failure(*error));
  const std::string source_text = path_text(source);

  OutlineReader reader(project);
  const ToolEnv env(config);  // one child environment for both runs of this call
  CommandResult run = run_cvn(config, env, gather_run_args(project, source_text, true, stub));
  std::optional<Json> outline;
  if (run.ok || !rejected_new_options(run))
    outline = reader.after(run);
  if (!run.ok && !outline) {
    run = run_cvn(config, env, gather_run_args(project, source_text, false, stub),
                  std::string_view("n\n"));
    outline = reader.after(run);
  }
  if (!outline) {
    run.ok = false;  // a run that exits 0 without an outline still extracted nothing
    if (!run.hint)
      run.hint = "Extract failed. Upgrade the CLI, then click Extract outline again.";
    return extract_failure(std::move(run));
  }
  if (stub) {
    clean_stub_outline(*outline, text);
    rewrite_outline(project, *outline);
  }
  const std::string outline_text = path_text(outline_file(project));
  return ExtractResult{
      CommandResult{
          true, "Outline saved at " + outline_text, run.stderr_text,
          "Review the outline, then confirm to write Quorvex-shaped specs (drafts only)."},
      std::move(outline), outline_text};
}

CommandResult gather_apply(const HostConfig& config, const std::string& path, bool force) {
  const std::string project = trim(path);
  if (project.empty())
    return CommandResult::failure(kNoFolder);
  if (!load_saved_outline(project)) {
    return CommandResult::failure("No saved outline. Extract first.",
                                  "Paste requirements and extract an outline, then confirm.");
  }
  std::vector<std::string> args = {"gather", "apply", "--root", project, "--yes"};
  if (force)
    args.push_back("--force");
  CommandResult result = run_cvn(config, args);
  if (result.ok)
    result.hint = "Drafts written. Specs are not APPROVED — review in the terminal, then approve.";
  return result;
}

std::optional<Json> gather_saved_outline(const std::string& path) {
  return load_saved_outline(trim(path));
}

}  // namespace corvane
