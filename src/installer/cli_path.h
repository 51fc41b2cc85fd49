// Putting the CLI's folder on the login shell's PATH: the check after an install and the
// fix_cli_path command, which appends one marked block to the shell's start-up files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "installer/install_context.h"
#include "support/settings.h"

namespace corvane {

class ToolEnv;

inline constexpr std::string_view kBlockBegin = "# Added by Corvane Setup";
inline constexpr std::string_view kBlockEnd = "# End Corvane Setup";
inline constexpr const char* kCliPathEvent = "cli-path-missing";

// The folder to put on PATH for the `cvn` found at `found`: its absolute, canonical folder;
// nothing when `found` is relative (found through ".", an empty or a relative PATH entry).
std::optional<std::string> absolute_cli_folder(const std::string& found);

// The marked block that puts `folder` on PATH, in the shell's own language.
std::string path_block(const std::string& shell_name, const std::string& folder);

// `content` with `block` in place of the first earlier block (later ones removed), or appended
// when there is none; nothing when an earlier block has no end marker (it is not ours to guess
// where it ends).
std::optional<std::string> with_block(std::string_view content, std::string_view block);

// The one line a user can paste into a terminal to put `folder` on PATH for the shell called
// `shell_name`: `fish_add_path` for fish, else an `export` line appended to `files` (shown as
// "~/..." under `home`).
std::string path_fix_command(const std::string& shell_name, const std::string& folder,
                             const std::vector<std::filesystem::path>& files,
                             const std::filesystem::path& home);

// The CLI runs for the wizard but the user's login shell does not find it.
struct LoginPathGap {
  std::string folder;   // the folder the login shell's PATH lacks
  std::string shell;    // the shell's name
  std::string command;  // path_fix_command for it
};

// Asks the login shell for `cvn` (within `limit`); nothing when it finds it, gives no answer, or
// no fix is known (no `cvn`, a relative folder, a shell without start-up rules here).
std::optional<LoginPathGap> login_path_gap(const ToolEnv& tools, std::chrono::milliseconds limit);

// After a successful install: when the login shell does not find `cvn`, the hint names the
// folder it lacks, and the page hears which files "Add to PATH" would change and the command
// that a terminal shows instead.
void check_login_shell_path(const InstallContext& context, CommandResult& installed);

// The fix_cli_path command.
CommandResult fix_cli_path(const HostConfig& config);

}  // namespace corvane
