// The child environment every tool gets, the program lookup, and the captured run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "support/environ.h"
#include "support/process.h"
#include "support/settings.h"

namespace corvane {

// HOME, else USERPROFILE, as the environment holds it (bytes, maybe not UTF-8); only an
// absolute path counts.
std::optional<std::string> home_directory(const EnvBlock& env);

// The augmented search path built from `env`'s HOME and PATH.
std::string augmented_search_path(const EnvBlock& env, const MachineLayout& layout);

// The exec directory of the first git candidate that has git-remote-https, probed with the host's
// own environment.
std::optional<std::string> find_git_exec_path(const MachineLayout& layout);

// Sets PATH, the Python/pip variables and GIT_EXEC_PATH (when found) on `command`. Reads HOME and
// PATH from the command's environment, which starts as a copy of the host's.
void apply_tool_env(Command& command, const MachineLayout& layout);

// A command for `program` with the child environment applied.
Command tool_command(const std::string& program, std::vector<std::string> args,
                     const MachineLayout& layout);

// Where `which` finds `name` on the augmented search path; nothing when it does not.
std::optional<std::string> find_on_path(const std::string& name, const MachineLayout& layout);

// Runs `program` to completion with no input; outputs decoded lossily and trimmed.
CommandResult run_captured(const std::string& program, const std::vector<std::string>& args,
                           const MachineLayout& layout);

// A finished run as a result: its exit status and its outputs decoded lossily and trimmed.
CommandResult captured_result(const RunOutcome& run);

// When `status` is a signal's, adds a last line to `result`'s stderr saying that `program` (by
// its file name) was ended by it, e.g. "cvn was ended by signal 9 (SIGKILL)": without it a
// killed tool answers a failure with nothing to read.
void note_signal(CommandResult& result, std::string_view program, const ExitStatus& status);

}  // namespace corvane
