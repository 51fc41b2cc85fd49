#include <cstring>
#include <filesystem>

#include "commands/cli_runner.h"
#include "commands/gather_files.h"
#include "commands/outline_cleanup.h"
#include "commands/project_commands.h"
#include "commands/project_path.h"
#include "support/file_read.h"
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

constexpr const char* kNotWritten = "not-written";

// The outline a run left behind. Only a file the CLI wrote during this call counts: one that is
// still exactly as it was before the extraction started is a leftover of an earlier one, and
// reading it back would show yesterday's product as today's result.
class OutlineReader {
 public:
  explicit OutlineReader(const std::string& project)
      : project_(project), before_(snapshot_file(outline_file(project))) {}

  // Something other than a regular file stands where the CLI writes its outline.
  bool blocked() const { return before_ && !before_->regular(); }

  Expected<Json> after() const {
    std::optional<FileSnapshot> now = snapshot_file(outline_file(project_));
    if (!now || now == before_)
      return Failure::of(FailureKind::kFile, path_text(outline_file(project_)))
          .because(kNotWritten);
    return read_saved_outline(project_);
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

constexpr const char* kOutlineTooLargeForExtract =
    "The outline is larger than 16 MB; paste fewer requirements at a time, then click Extract "
    "outline again.";
constexpr const char* kOutlineTooLargeForApply =
    "The outline is larger than 16 MB; paste fewer requirements at a time and extract again.";
constexpr const char* kMoveAside = "Move it out of the way, then try again.";

std::string with_line(const std::string& text, const std::string& line) {
  return text.empty() ? line : text + "\n" + line;
}

// The answer when no outline of this run could be read.
ExtractResult no_outline(CommandResult run, const Failure& why, const std::string& project) {
  const bool exited_well = run.ok;
  run.ok = false;  // a run that exits 0 without an outline still extracted nothing
  if (why.cause == kOutlineTooLarge) {
    run.hint = kOutlineTooLargeForExtract;
  } else if (why.cause == kOutlineNotRegular) {
    run.stderr_text = with_line(run.stderr_text, not_regular_file_text(outline_file(project)));
    run.hint = kMoveAside;
  } else {
    if (exited_well && why.cause == kNotWritten) {
      run.stderr_text = with_line(
          run.stderr_text, "The CLI wrote no outline to " + path_text(outline_file(project)) + ".");
    }
    if (!run.hint)
      run.hint = "Extract failed. Upgrade the CLI, then click Extract outline again.";
  }
  return extract_failure(std::move(run));
}

// "Could not save WHAT in DIR: ERROR", naming the folder the user has to make room in.
std::string save_failure_hint(const std::string& what, const std::string& project, int error) {
  return "Could not save " + what + " in " + path_text(gather_dir(project)) + ": " +
         std::strerror(error);
}

}  // namespace

ExtractResult gather_extract(const HostConfig& config, const std::string& path,
                             const std::string& requirements, bool stub) {
  const std::string typed = trim(path);
  const std::string text = trim(requirements);
  if (typed.empty()) {
    return extract_failure(
        CommandResult::failure(kNoFolder,
                               "Run cvn init first, or pick an existing control-plane "
                               "folder."));
  }
  const std::optional<std::string> absolute = absolute_project_path(typed);
  if (!absolute)
    return extract_failure(CommandResult::failure(kNotFullPath));
  const std::string& project = *absolute;
  if (text.empty())
    return extract_failure(CommandResult::failure("Paste natural-language requirements first."));

  std::error_code ec;
  std::filesystem::create_directories(gather_dir(project), ec);
  if (ec) {
    return extract_failure(CommandResult::failure(
        os_error_text(ec.value()), "Could not create .cvn/gather in the project folder."));
  }
  const std::filesystem::path source = requirements_file(project);
  if (auto error = replace_file_atomically(source, text + "\n")) {
    return extract_failure(CommandResult::failure(
        os_error_text(*error), save_failure_hint("the requirements", project, *error)));
  }
  const std::string source_text = path_text(source);

  OutlineReader reader(project);
  if (reader.blocked()) {
    // The CLI would block writing into a FIFO, and a link would take its outline elsewhere.
    return extract_failure(
        CommandResult::failure(not_regular_file_text(outline_file(project)), kMoveAside));
  }
  const ToolEnv env(config);  // one child environment for both runs of this call
  CvnEnd end = CvnEnd::Answered;
  CommandResult run =
      run_cvn(config, env, gather_run_args(project, source_text, true, stub), std::nullopt, &end);
  if (end != CvnEnd::Answered)
    return extract_failure(std::move(run));  // stopped or out of time: not run again
  Expected<Json> outline = reader.after();
  if (!run.ok && (rejected_new_options(run) || !outline)) {
    run = run_cvn(config, env, gather_run_args(project, source_text, false, stub),
                  std::string_view("n\n"), &end);
    if (end != CvnEnd::Answered)
      return extract_failure(std::move(run));
    outline = reader.after();
  }
  if (!outline)
    return no_outline(std::move(run), outline.error(), project);
  if (stub) {
    clean_stub_outline(*outline, text);
    // The CLI's outline stays on disk unless the cleaned one is saved whole: a page that shows
    // an outline the next step will not find would mislead.
    std::string cleaned = outline->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (auto error = replace_file_atomically(outline_file(project), cleaned)) {
      return extract_failure(CommandResult{
          false, "", run.stderr_text, save_failure_hint("the cleaned outline", project, *error)});
    }
  }
  const std::string outline_text = path_text(outline_file(project));
  return ExtractResult{
      CommandResult{
          true, "Outline saved at " + outline_text, run.stderr_text,
          "Review the outline, then confirm to write Quorvex-shaped specs (drafts only)."},
      std::move(outline).value(), outline_text};
}

CommandResult gather_apply(const HostConfig& config, const std::string& path, bool force) {
  const std::string typed = trim(path);
  if (typed.empty())
    return CommandResult::failure(kNoFolder);
  const std::optional<std::string> absolute = absolute_project_path(typed);
  if (!absolute)
    return CommandResult::failure(kNotFullPath);
  const std::string& project = *absolute;
  if (Expected<Json> saved = read_saved_outline(project); !saved) {
    if (saved.error().cause == kOutlineTooLarge)
      return CommandResult::failure(kOutlineTooLargeForApply);
    if (saved.error().cause == kOutlineNotRegular)
      return CommandResult::failure(not_regular_file_text(outline_file(project)), kMoveAside);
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
  // Relative to nothing in particular: only a full path names a project.
  const std::optional<std::string> project = absolute_project_path(trim(path));
  if (!project)
    return std::nullopt;
  Expected<Json> outline = read_saved_outline(*project);
  if (!outline)
    return std::nullopt;
  return std::move(outline).value();
}

}  // namespace corvane
