/*
 * Installs the CLI into a virtual environment of its own and links its command into ~/.local/bin.
 * The link's place is checked first, so a foreign file there stops the install before anything is
 * created. Then the environment is made if its interpreter is absent, its own pip installs the
 * source, and the link is placed last, once pip has succeeded. A failed pip run leaves the
 * environment in place for the next try.
 */
#include "installer/private_venv.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "installer/network_failure.h"
#include "installer/platform_texts.h"
#include "installer/progress.h"
#include "installer/streamed_run.h"
#include "support/paths.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRouteLine =
    "Python is externally managed — installing into a private virtual environment…";

CommandResult refuse(std::string problem, std::string hint) {
  return CommandResult::failure(std::move(problem), std::move(hint));
}

// Whether `link` is our link to `target`: a symbolic link whose text names exactly it.
bool is_our_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // symlink_status looks at the link itself, so our link is still recognised when its target is
  // gone.
  if (!fs::is_symlink(fs::symlink_status(link, ec)))
    return false;
  // The comparison is by text: a link that reaches the same file by another spelling counts as
  // foreign and is not replaced.
  return fs::read_symlink(link, ec) == target && !ec;
}

bool anything_at(const fs::path& path) {
  std::error_code ec;
  // A dangling link counts as something here; following it would report the place as free.
  return fs::exists(fs::symlink_status(path, ec));
}

// Points `link` at `target`, replacing only our own earlier link, in one rename so that a
// working link is never missing.
std::optional<std::string> place_link(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  if (ec)
    return ec.message();
  // The temporary link sits in the same folder, so the rename stays on one file system; the
  // process id keeps two running installers apart.
  fs::path temporary = link;
  temporary += ".corvane-" + std::to_string(getpid());
  // A leftover of that name would make create_symlink fail. An error here is overwritten by the
  // next call, which reports what matters.
  fs::remove(temporary, ec);
  fs::create_symlink(target, temporary, ec);
  if (ec)
    return ec.message();
  fs::rename(temporary, link, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace

// Looks for the error name pip prints when it refuses to install into a Python managed by the
// system.
bool is_externally_managed_refusal(std::string_view output) {
  return contains(output, "externally-managed-environment");
}

CommandResult install_into_private_venv(const InstallContext& context, const std::string& python,
                                        const std::string& source) {
  emit_progress(context.sink, stage::kInstalling, 58, kRouteLine, false);
  const EnvBlock& env = context.env.env();
  auto venv = private_venv_dir(env);
  auto home = home_directory(env);
  if (!venv || !home) {
    return refuse(
        "No home folder to keep a private virtual environment in.",
        "Set HOME to your home folder, or " + pipx_advice(context.config) + ", then try again.");
  }
  const fs::path link = fs::path(*home) / ".local/bin/cvn";
  const fs::path target = *venv / "bin/cvn";
  const std::string link_text = path_text(link);
  if (anything_at(link) && !is_our_link(link, target)) {
    return refuse(link_text + " already exists and is not the wizard's link.",
                  "Remove or rename " + link_text +
                      " (another cvn is installed there), then "
                      "try again.");
  }

  // An existing environment is reused, so an upgrade keeps what it holds.
  const fs::path venv_python = *venv / "bin/python";
  std::string log;
  // Only the interpreter is tested, so a folder without bin/python goes through venv creation
  // again.
  if (!is_regular_file_at(venv_python)) {
    std::error_code ec;
    fs::create_directories(venv->parent_path(), ec);
    CommandResult created =
        run_streamed(Command{python, {"-m", "venv", path_text(*venv)}}, stage::kInstalling, 58,
                     context.sink, context.env, context.observer);
    if (!created.ok) {
      if (!created.hint) {
        created.hint = "Could not create a private virtual environment in " + path_text(*venv) +
                       ". Install pipx (" + pipx_advice(context.config) + "), then try again.";
      }
      return created;
    }
    log = created.stdout_text;
  }

  // Running pip through the environment's interpreter makes the packages land there, not in the
  // managed Python.
  CommandResult pip =
      run_streamed(Command{path_text(venv_python), {"-m", "pip", "install", "--upgrade", source}},
                   stage::kInstalling, 60, context.sink, context.env, context.observer);
  pip.stdout_text = trim(log + "\n" + pip.stdout_text);
  if (!pip.ok) {
    // A hint already set by the run is kept; the output is searched for a network cause only
    // without one.
    if (!pip.hint)
      explain_network_failure(pip);
    return pip;
  }

  // The install takes time, so the place is checked again before the rename, which would replace a
  // file there.
  if (anything_at(link) && !is_our_link(link, target)) {
    return CommandResult{false, pip.stdout_text, link_text + " appeared during the install.",
                         "Remove or rename " + link_text + ", then try again."};
  }
  if (auto problem = place_link(link, target)) {
    return CommandResult{
        false, pip.stdout_text,
        "Could not link " + link_text + " to " + path_text(target) + ": " + *problem,
        "Check that " + path_text(link.parent_path()) +
            " is a folder you can write to, then try again."};
  }
  pip.hint = "Installed into a private virtual environment in " + path_text(*venv) +
             ", linked as " + link_text +
             ". If `cvn` is missing from PATH, open a new terminal or add ~/.local/bin.";
  return pip;
}

}  // namespace corvane
