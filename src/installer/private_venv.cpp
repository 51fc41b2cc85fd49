/*
 * Puts the CLI into a virtual environment of its own and links that environment's `cvn` into
 * ~/.local/bin. The steps run in a fixed order: look at the link's place, create the environment
 * when its interpreter is missing, run its pip, look at the link's place again, then link. A step
 * that fails returns its own InstallResult, and a scope guard then removes the environment if this
 * run was the one to make it. Output of the creation step is put in front of pip's, so the result
 * holds one log.
 */
#include "installer/private_venv.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/expected.h"
#include "environment/installed_cli.h"
#include "installer/observed_run.h"
#include "installer/platform_texts.h"
#include "installer/progress.h"
#include "installer/strategies.h"
#include "installer/streamed_run.h"
#include "installer/tool_network_lines.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRouteLine =
    "Python is externally managed — installing into a private virtual environment…";

// `problem` is needed twice, so it is passed on unmoved to the Failure and moved only into the
// CommandResult, its last use.
InstallResult refuse(std::string cause, std::string problem, std::string hint) {
  Failure why = Failure::of(FailureKind::kFile, problem).because(std::move(cause));
  return InstallResult::failed(std::move(why),
                               CommandResult::failure(std::move(problem), std::move(hint)));
}

// Whether `link` is our link to `target`: a symbolic link whose text names exactly it.
bool is_our_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // symlink_status looks at the link itself, so our link still counts as ours when its target is
  // gone, as after the environment was deleted.
  if (!fs::is_symlink(fs::symlink_status(link, ec)))
    return false;
  // The comparison is on the link's text: a relative link or another spelling of the same file is
  // not ours. `&&` has read_symlink run before `ec` is tested.
  return fs::read_symlink(link, ec) == target && !ec;
}

// Does not follow links: a dangling link also occupies the name, though a plain fs::exists(path)
// would report nothing there.
bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Points `link` at `target`, replacing only our own earlier link, in one rename so that a
// working link is never missing.
Status place_link(const fs::path& link, const fs::path& target) {
  // The system's error number travels in the Failure, where the caller reads it back to word its
  // message.
  const auto failed = [&](const std::error_code& ec) {
    return Failure::of(FailureKind::kFile, path_text(link), ec.value()).because("link-failed");
  };
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  if (ec)
    return failed(ec);
  // The temporary name lies in the link's own folder, because a rename cannot cross file systems.
  // The process id keeps two runs apart: process 4321 uses `cvn.corvane-4321`.
  fs::path temporary = link;
  temporary += ".corvane-" + std::to_string(getpid());
  // A leftover of the same name would make create_symlink fail. An error here needs no check,
  // since the next call sets `ec` anew.
  fs::remove(temporary, ec);
  fs::create_symlink(target, temporary, ec);
  if (ec)
    return failed(ec);
  fs::rename(temporary, link, ec);
  if (ec) {
    // A separate code for the clean-up, so that `ec` still holds the rename's error when it is
    // returned.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return failed(ec);
  }
  return {};
}

// The environment this install made, removed again unless the install succeeds: a failed
// attempt leaves nothing of itself behind.
class RemoveIfFailed {
 public:
  // An empty path means there is nothing to remove; keep() returns the guard to that state.
  explicit RemoveIfFailed(fs::path made) : made_(std::move(made)) {}
  // A copy would still hold the path after keep() on the other one, and its destructor would
  // delete an environment that is in use.
  RemoveIfFailed(const RemoveIfFailed&) = delete;
  RemoveIfFailed& operator=(const RemoveIfFailed&) = delete;
  ~RemoveIfFailed() {
    std::error_code ec;
    if (!made_.empty())
      fs::remove_all(made_, ec);
  }
  void keep() { made_.clear(); }

 private:
  fs::path made_;
};

// Another `cvn` stands where our link would go. One that runs is never to be removed: the
// advice then says so; only one that does not run may be taken away.
InstallResult refuse_other_cvn(const InstallContext& context, const std::string& link_text) {
  const InstalledCli other = probe_installed_cli(context.env);
  if (other.path == link_text && other.state() == CliState::kInstalled) {
    return refuse("cvn-in-the-way",
                  link_text + " is another working cvn (" + *other.version +
                      ") that Corvane Setup did not install; it is left as it is.",
                  "Use that cvn, or install pipx (" + pipx_advice(context.config) +
                      ") so that the install need not link " + link_text + ".");
  }
  return refuse("cvn-in-the-way",
                link_text + " already exists, does not run and is not the wizard's link.",
                "Remove or rename " + link_text + " (a cvn that does not run), then try again.");
}

}  // namespace

// Searches for the identifier of pip's error rather than for the sentences printed around it, and
// finds it anywhere in the output.
bool is_externally_managed_refusal(std::string_view output) {
  return contains(output, "externally-managed-environment");
}

InstallResult install_into_private_venv(const InstallContext& context, const std::string& python,
                                        const std::string& source) {
  emit_progress(context.sink, stage::kInstalling, 58, kRouteLine, false);
  const EnvBlock& env = context.env.env();
  auto venv = private_venv_dir(env);
  auto home = home_directory(env);
  if (!venv || !home) {
    return refuse(
        "no-home", "No home folder to keep a private virtual environment in.",
        "Set HOME to your home folder, or " + pipx_advice(context.config) + ", then try again.");
  }
  const fs::path link = fs::path(*home) / ".local/bin/cvn";
  const fs::path target = *venv / "bin/cvn";
  const std::string link_text = path_text(link);
  // Asked before anything is created or downloaded, so a refusal here leaves an existing
  // environment as it was.
  if (anything_at(link) && !is_our_link(link, target))
    return refuse_other_cvn(context, link_text);

  // An existing environment is reused, so an upgrade keeps what it holds; one whose interpreter
  // is gone (a Python upgrade) is made anew in place.
  const fs::path venv_python = *venv / "bin/python";
  std::string log;
  std::error_code ec;
  // Has to be read before the venv step creates the folder. Whatever already has this name, even a
  // dangling link, counts as existing and is not the guard's to delete.
  const bool existed = fs::exists(fs::symlink_status(*venv, ec));
  RemoveIfFailed made(existed ? fs::path() : *venv);
  if (!is_regular_file_at(venv_python)) {
    fs::create_directories(venv->parent_path(), ec);
    std::vector<std::string> args = {"-m", "venv"};
    // `--clear` makes venv empty the folder first, so packages of the old interpreter do not stay
    // beside the new one.
    if (existed)
      args.push_back("--clear");
    args.push_back(path_text(*venv));
    const Command make = context.env.command(python, std::move(args));
    StreamedLines making(stage::kInstalling, 58, context.sink);
    StreamedRun created = making.result(
        make, corvane::run(make, making.options(install_run_options(context, stage::kInstalling))));
    if (!created.result.ok) {
      // A tool that could not be started brought its own advice.
      if (created.exited) {
        created.result.hint = "Could not create a private virtual environment in " +
                              path_text(*venv) + ". Install pipx (" + pipx_advice(context.config) +
                              "), then try again.";
      }
      return InstallResult::failed(tool_failure(created, "venv-failed"), std::move(created.result));
    }
    // Kept for the joined log; it stays empty when the environment is reused.
    log = created.result.stdout_text;
  }

  // Running pip through the environment's interpreter is what directs the packages into it.
  // `--upgrade` matters for a reused environment, where pip would otherwise be content with an
  // installed version.
  const Command install =
      context.env.command(path_text(venv_python), {"-m", "pip", "install", "--upgrade", source});
  StreamedLines installing(stage::kInstalling, 60, context.sink);
  StreamedRun pip = installing.result(
      install,
      corvane::run(install, installing.options(install_run_options(context, stage::kInstalling))));
  // Joined before the outcome is looked at, so failures carry the whole log too. With no venv
  // output, trim drops the leading line break.
  pip.result.stdout_text = trim(log + "\n" + pip.result.stdout_text);
  if (!pip.result.ok) {
    // The specific explanations come first, and the general pip failure is the fallback. The
    // network one is considered only for a pip that ran to an exit.
    if (auto stopped = stopped_on_source(pip.result))
      return std::move(*stopped);
    if (pip.exited) {
      if (auto stopped = stopped_on_network(pip.result))
        return std::move(*stopped);
    }
    return InstallResult::failed(tool_failure(pip, "pip-failed"), std::move(pip.result));
  }

  // Asked a second time because pip can run for long, and a `cvn` that appeared meanwhile would be
  // replaced by the rename in place_link.
  if (anything_at(link) && !is_our_link(link, target)) {
    InstallResult refused = refuse_other_cvn(context, link_text);
    // The refusal is a new result without output, so pip's log is handed over to it.
    refused.result.stdout_text = pip.result.stdout_text;
    return refused;
  }
  if (Status linked = place_link(link, target); !linked) {
    InstallResult refused = refuse("link-failed",
                                   "Could not link " + link_text + " to " + path_text(target) +
                                       ": " + os_error_text(linked.error().code),
                                   "Check that " + path_text(link.parent_path()) +
                                       " is a folder you can write to, then try again.");
    refused.result.stdout_text = pip.result.stdout_text;
    return refused;
  }
  // Only now, with the link in place, does a new environment outlive this function; each earlier
  // return lets the guard remove it.
  made.keep();
  pip.result.hint = "Installed into a private virtual environment in " + path_text(*venv) +
                    ", linked as " + link_text +
                    ". If `cvn` is missing from PATH, open a new terminal or add ~/.local/bin.";
  return InstallResult::installed(std::move(pip.result));
}

}  // namespace corvane
