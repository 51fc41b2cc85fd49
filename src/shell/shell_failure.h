// What a shell operation could not do, and why the shell could not start, as values. The words
// are made once: in the operation's answer to the page, and in the message a failed start ends
// the application with.
#pragma once

#include <string>

#include "core/failure.h"

namespace corvane {

enum class ShellProblem {
  kSchemeNotAllowed,  // the opener takes no such address (`detail`: the address)
  kNotAnAddress,      // the platform cannot read the text as an address (`detail`)
  kNothingOpened,     // no application took the address (`detail`)
  kNoClipboard,       // the window has no clipboard
  kClipboardRefused,  // the clipboard did not take the text
};

// A refusal (kInvalid) or a platform failure (kTool) with `problem` as its code.
Failure shell_failure(ShellProblem problem, std::string detail = {});

// The page's text for a failure of a shell operation: one of shell_failure's, or the opener's
// start failure (kSpawn: `detail` the program, `code` the errno).
std::string shell_failure_text(const Failure& failure);

// Why the window could not open (`code` of a kInvalid failure).
enum class StartProblem {
  kNoCommandHandler,     // the hooks name no command handler
  kNoDisplay,            // the windowing system is not there
  kEntryPageNotAddress,  // the entry page (`detail`) makes no address
  kMenuBar,              // the setup hook's menu bar was refused (`detail`: which entry, why)
  kNoMenuBar,            // the setup hook asked for a menu bar the platform does not have
};

Failure start_failure(StartProblem problem, std::string detail = {});

// The one-line message a failed start ends the application with.
std::string start_failure_text(const Failure& failure);

}  // namespace corvane
