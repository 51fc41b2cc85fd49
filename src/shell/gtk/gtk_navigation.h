// Keeps the view on the app's own page: navigation and new-window requests, downloads, the
// context menu.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvane::gtk {

// `open_external` receives the addresses that leave for the system opener; it must outlive
// the view.
void connect_navigation_policy(WebKitWebView* view,
                               const std::function<void(const std::string&)>& open_external);

}  // namespace corvane::gtk
