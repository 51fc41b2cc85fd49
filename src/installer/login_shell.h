// What the user's next terminal will find: the login shell asked for `cvn`, and the start-up
// files that put a folder on that shell's PATH.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/run_observer.h"
#include "support/environ.h"
#include "support/process.h"

namespace corvane {

// $SHELL, else the shell of the user's account entry; nothing when neither names a program.
std::optional<std::string> login_shell(const EnvBlock& env);

// The shell's name as the start-up rules know it: the program's file name ("bash", "zsh", ...).
std::string shell_name(const std::string& shell);

struct LoginLookup {
  enum class Answer { kFound, kNotFound, kNoAnswer };
  Answer answer = Answer::kNoAnswer;
  std::string found_at;  // kFound: what `command -v cvn` printed
  std::string problem;   // kNoAnswer: why
};

inline constexpr std::chrono::milliseconds kLoginShellLimit{5000};

// Runs `SHELL -l -c 'command -v cvn'` with the host's own environment and no input, and reads
// the answer from the last line it prints. A shell that is not done within `limit` is ended
// with everything it started, as is one still running when `cancel` rises.
LoginLookup ask_login_shell(const std::string& shell,
                            std::chrono::milliseconds limit = kLoginShellLimit,
                            RunObserver* observer = nullptr, const StopSignal* cancel = nullptr);

// The files that put a folder on PATH for `name`'s login shell in `home`, in the order they are
// changed; empty for a shell without rules here.
std::vector<std::filesystem::path> startup_files(const std::string& name,
                                                 const std::filesystem::path& home);

}  // namespace corvane
