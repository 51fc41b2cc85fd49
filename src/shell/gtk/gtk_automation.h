// WebDriver support (WebKitWebDriver), compiled in only for test builds.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace corvane::gtk {

bool automation_compiled_in();

// Lets a WebDriver session drive `view`, the app's one view (created with
// is-controlled-by-automation). Does nothing when automation is not compiled in.
void enable_automation(WebKitWebContext* context, WebKitWebView* view, const std::string& name,
                       const std::string& version);

}  // namespace corvane::gtk
