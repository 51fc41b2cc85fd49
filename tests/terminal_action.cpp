// Runs one terminal action of corvane-setup on a fake machine, for the unit tests:
//
//   corvane-terminal-action ROOT CLI_REPO install|repair|uninstall [SOURCE]
//
// ROOT holds the machine's fixed tool folders (as corvane-dispatch's CORVANE_DISPATCH_ROOT);
// CLI_REPO is the repository address the download asks. HOME and PATH come from the
// environment. The exit status is the action's.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>

#include "lib/terminal_install.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: corvane-terminal-action ROOT CLI_REPO ACTION [SOURCE]\n");
    return 2;
  }
  corvane::HostConfig config;
  config.layout = config.layout.rooted_at(argv[1]);
  config.settings.cli_repo = argv[2];
  config.settings.raw_host = argv[2];
  config.settings.dev_checkout = std::string(argv[1]) + "/no-dev-checkout";
  const std::string action = argv[3];
  corvane::TerminalAction chosen;
  if (action == "install")
    chosen = corvane::TerminalAction::kInstall;
  else if (action == "repair")
    chosen = corvane::TerminalAction::kRepair;
  else if (action == "uninstall")
    chosen = corvane::TerminalAction::kUninstall;
  else
    return 2;
  std::optional<std::string> source;
  if (argc == 5)
    source = argv[4];
  return corvane::run_terminal_action(config, chosen, source);
}
