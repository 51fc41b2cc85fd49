/*
 * Fills the page's link record from the settings, changing nothing.
 */
#include "commands/project_commands.h"

namespace corvane {

AppLinks app_links(const Settings& settings) {
  return AppLinks{settings.docs_url(), settings.walkthrough_url(), settings.cli_repo};
}

}  // namespace corvane
