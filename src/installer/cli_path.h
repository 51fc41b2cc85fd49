// Putting the CLI's folder on the login shell's PATH: the check after an install and the
// fix_cli_path command, which appends one marked block to the shell's start-up files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "installer/install_context.h"
#include "support/settings.h"

namespace corvane {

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

// After a successful install: when the login shell does not find `cvn`, the hint names the
// folder it lacks, and the page hears which files "Add to PATH" would change.
void check_login_shell_path(const InstallContext& context, CommandResult& installed);

// The fix_cli_path command.
CommandResult fix_cli_path(const HostConfig& config);

}  // namespace corvane
