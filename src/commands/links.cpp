#include "commands/project_commands.h"
#include "support/url.h"

namespace corvane {

AppLinks app_links(const Settings& settings) {
  // The page opens these in a browser, which needs no token of the download's.
  return AppLinks{url_without_credentials(settings.docs_url()),
                  url_without_credentials(settings.walkthrough_url()),
                  url_without_credentials(settings.cli_repo)};
}

}  // namespace corvane
