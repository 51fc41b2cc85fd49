#include "installer/uninstall.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/expected.h"
#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/cli_package.h"
#include "installer/cli_path.h"
#include "installer/platform_texts.h"
#include "installer/start_up_file.h"
#include "support/file_read.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"

namespace corvane {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::seconds kPipxUninstallLimit{120};

// The shell start-up files a PATH block may have gone into.
constexpr const char* kStartupFiles[] = {
    ".bashrc", ".bash_profile",           ".profile", ".zshrc", ".zprofile",
    ".zshenv", ".config/fish/config.fish"};

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// What is ours on this machine, found by looking, never by running anything.
struct Ours {
  std::optional<fs::path> pipx_venv;     // pipx's venv of the CLI
  std::optional<fs::path> private_venv;  // the wizard's own environment
  std::optional<fs::path> link;          // ~/.local/bin/cvn when it is our link to it
  std::vector<fs::path> path_blocks;     // start-up files holding our marked block
  fs::path home;                         // locked while they change, as the PATH fix does
};

// `content` without any of our marked blocks (an older fix may have left more than one); nothing
// when it has no whole block. A begin marker without its end stays, with what follows it.
std::optional<std::string> without_block(const std::string& content) {
  const std::string begin(kBlockBegin), end(kBlockEnd);
  std::string kept;
  bool removed = false;
  size_t at = 0;
  size_t copied = 0;  // content before this is in `kept` or removed
  std::optional<size_t> from;
  while (at < content.size()) {
    size_t next = content.find('\n', at);
    const size_t stop = next == std::string::npos ? content.size() : next + 1;
    const std::string line = trim(std::string_view(content).substr(at, stop - at));
    if (!from && line == begin) {
      from = at;
    } else if (from && line == end) {
      kept.append(content, copied, *from - copied);
      copied = stop;
      from.reset();
      removed = true;
    }
    at = stop;
  }
  if (!removed)
    return std::nullopt;
  kept.append(content, copied, std::string::npos);
  return kept;
}

Ours find_ours(const EnvBlock& env) {
  Ours ours;
  const auto home = home_directory(env);
  if (!home)
    return ours;
  ours.home = *home;
  std::vector<fs::path> pipx_homes;
  if (auto pipx_home = env.get("PIPX_HOME"); pipx_home && !pipx_home->empty())
    pipx_homes.emplace_back(*pipx_home);
  pipx_homes.push_back(fs::path(*home) / ".local/pipx");
  pipx_homes.push_back(fs::path(*home) / ".local/share/pipx");
  for (const auto& dir : pipx_homes) {
    const fs::path venv = dir / "venvs" / std::string(kCliDistribution);
    if (anything_at(venv)) {
      ours.pipx_venv = venv;
      break;
    }
  }
  const fs::path link = fs::path(*home) / ".local/bin/cvn";
  if (auto venv = private_venv_dir(env); venv && anything_at(*venv)) {
    ours.private_venv = *venv;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link, ec)) &&
        fs::read_symlink(link, ec) == *venv / "bin/cvn")
      ours.link = link;
  }
  for (const char* name : kStartupFiles) {
    const fs::path file = fs::path(*home) / name;
    // Through a link too (a dotfiles repository's), as the PATH fix wrote it.
    const FileRead read = read_file(file, 1 << 20, Links::kFollow);
    if (read.ok() && without_block(read.content))
      ours.path_blocks.push_back(file);
  }
  return ours;
}

std::vector<std::string> plan_texts(const Ours& ours) {
  std::vector<std::string> texts;
  if (ours.pipx_venv)
    texts.push_back("pipx's " + std::string(kCliDistribution));
  if (ours.private_venv)
    texts.push_back("the private virtual environment " + path_text(*ours.private_venv));
  if (ours.link)
    texts.push_back("the link " + path_text(*ours.link));
  for (const auto& file : ours.path_blocks)
    texts.push_back("the PATH block in " + path_text(file));
  return texts;
}

// `pipx uninstall corvane-cli`, with pipx from the search path or as the interpreter's module.
Status pipx_uninstall(const HostConfig& config, const ToolEnv& env) {
  Command command = env.command("pipx", {"uninstall", std::string(kCliDistribution)});
  if (!env.find_program("pipx")) {
    const PythonInfo python = find_python(env);
    if (!python.path)
      return Failure::of(FailureKind::kSpawn).because("no-pipx");
    command = env.command(*python.path, {"-m", "pipx", "uninstall", std::string(kCliDistribution)});
  }
  RunOptions options;
  options.time_limit = kPipxUninstallLimit;
  options.cancel = config.stop;
  const RunOutcome run = corvane::run(command, options);
  if (run.state != RunOutcome::State::Exited)
    return Failure::of(FailureKind::kSpawn, run.error, run.error_number).because("pipx-failed");
  if (run.timed_out)
    return Failure::of(FailureKind::kTimeLimit).because("pipx-failed");
  if (!run.status.success()) {
    const std::string err = trim(decode_utf8_lossy(run.err));
    return Failure::of(FailureKind::kExit, trim(std::string_view(err).substr(0, err.find('\n'))),
                       run.status.value)
        .because("pipx-failed");
  }
  return {};
}

// A start-up file that could not be read, rewritten or removed ("unreadable", "unwritable",
// "unremovable").
Failure file_failure(std::string cause, const fs::path& path, int error = 0) {
  return Failure::of(FailureKind::kFile, path_text(path), error).because(std::move(cause));
}

Status remove_block(const fs::path& file) {
  // Read and written as the PATH fix wrote it: through a dotfiles link, in place when hard
  // linked or someone else's, never half written.
  Expected<StartUpEdit> edit = plan_start_up_edit(file);
  std::optional<std::string> after = edit ? without_block(edit->before) : std::nullopt;
  if (!after)
    return file_failure("unreadable", file, edit ? 0 : edit.error().code);
  edit->after = std::move(*after);
  // A file of its own that held nothing but our block was ours too; one reached through a link
  // or shared with another name is the user's, and only loses the block.
  if (trim(edit->after).empty() && !edit->via_link && !edit->in_place) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec)
      return file_failure("unremovable", file, ec.value());
    return {};
  }
  if (Status written = apply_start_up_edit(*edit); !written)
    return file_failure("unwritable", file, written.error().code);
  return {};
}

// What went wrong with one part of the removal, as a clause of the answer's sentence.
std::string problem_text(const Failure& failure) {
  if (failure.cause == "no-pipx")
    return "pipx is not to be found, and no Python 3.11+ to run it as a module";
  if (failure.cause == "pipx-failed") {
    switch (failure.kind) {
      case FailureKind::kSpawn:
        return "pipx could not start: " + failure.detail;
      case FailureKind::kTimeLimit:
        return "pipx uninstall did not end within " + std::to_string(kPipxUninstallLimit.count()) +
               " s";
      default:
        return "pipx uninstall failed: " + failure.detail;
    }
  }
  if (failure.cause == "unreadable")
    return "could not read " + failure.detail;
  if (failure.cause == "unremovable")
    return "could not remove " + failure.detail + ": " + os_error_text(failure.code);
  return "could not write " + failure.detail;
}

}  // namespace

std::vector<std::string> uninstall_plan(const HostConfig& config) {
  return plan_texts(find_ours(ToolEnv(config).env()));
}

OrderedJson UninstallResult::to_json() const {
  OrderedJson j = result.to_json();
  j["removed"] = removed;
  return j;
}

UninstallResult uninstall_cli(const HostConfig& config) {
  const ToolEnv env(config);
  const Ours ours = find_ours(env.env());
  UninstallResult out;
  if (plan_texts(ours).empty()) {
    out.result = CommandResult::failure(
        "Nothing to remove: this cvn was not installed by Corvane Setup.",
        "A cvn installed another way is left as it is; remove it the way it was installed.");
    return out;
  }
  std::vector<std::string> problems;
  auto removed = [&](std::string text) { out.removed.push_back(std::move(text)); };
  if (ours.pipx_venv) {
    if (Status done = pipx_uninstall(config, env); !done)
      problems.push_back(problem_text(done.error()));
    else
      removed("pipx's " + std::string(kCliDistribution));
  }
  std::error_code ec;
  if (ours.link) {
    fs::remove(*ours.link, ec);
    if (ec)
      problems.push_back("could not remove " + path_text(*ours.link) + ": " + ec.message());
    else
      removed("the link " + path_text(*ours.link));
  }
  if (ours.private_venv) {
    fs::remove_all(*ours.private_venv, ec);
    if (ec) {
      problems.push_back("could not remove " + path_text(*ours.private_venv) + ": " + ec.message());
    } else {
      removed("the private virtual environment " + path_text(*ours.private_venv));
      // The install made the data folder it sits in; it goes too once nothing else is in it.
      std::error_code not_empty;
      fs::remove(ours.private_venv->parent_path(), not_empty);
    }
  }
  const HomeLock lock(ours.home);
  for (const auto& file : ours.path_blocks) {
    if (Status done = remove_block(file); !done)
      problems.push_back(problem_text(done.error()));
    else
      removed("the PATH block in " + path_text(file));
  }
  std::string text = "Removed ";
  for (size_t i = 0; i < out.removed.size(); ++i)
    text += (i ? (i + 1 == out.removed.size() ? " and " : ", ") : "") + out.removed[i];
  text += out.removed.empty() ? "nothing." : ".";
  if (problems.empty()) {
    out.result = CommandResult{true, text, "", "Open a new terminal so that it forgets cvn."};
  } else {
    std::string why;
    for (const auto& p : problems)
      why += (why.empty() ? "" : "; ") + p;
    out.result = CommandResult{false, text, upper_first(why) + ".",
                               "Remove what is left by hand, or try again."};
  }
  return out;
}

UninstallResult uninstall_cli_command(const HostConfig& config, InstallControl& installs) {
  std::shared_ptr<const void> held = installs.begin_removal();
  if (!held) {
    return {CommandResult::failure("An install or removal of cvn is running.",
                                   "Wait for it to end, then try again."),
            {}};
  }
  return uninstall_cli(config);
}

}  // namespace corvane
