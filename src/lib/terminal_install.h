// `corvane-setup --install [PATH]`, `--repair` and `--uninstall`: the window's install and
// removal in a terminal, without a window or a display.
#pragma once

#include <optional>
#include <string>

#include "support/settings.h"

namespace corvane {

// Exit statuses: success, failure, and a cancel by Ctrl-C (128 + SIGINT, as a shell reports it).
inline constexpr int kTerminalOk = 0;
inline constexpr int kTerminalFailed = 1;
inline constexpr int kTerminalCancelled = 130;

enum class TerminalAction { kInstall, kRepair, kUninstall };

// Runs the action, printing progress to stdout (one status line redrawn in place on a terminal,
// one plain line per change otherwise) and the failure's text and hint as the last lines.
// SIGINT cancels as the Cancel button does. Answers the exit status.
int run_terminal_action(const HostConfig& config, TerminalAction action,
                        const std::optional<std::string>& source);

}  // namespace corvane
