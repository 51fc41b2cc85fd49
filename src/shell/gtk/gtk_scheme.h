// The corvane://app/ scheme: the embedded page served to the web view, and the road the page's
// bridge requests take.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/assets.h"

namespace corvane::gtk {

inline constexpr const char* kAppScheme = "corvane";

// Takes a request that is not a file of the page and answers it (now or later): true when it
// did.
using SchemeRoute = std::function<bool(WebKitURISchemeRequest*)>;

// `assets` must outlive the context; `route` is asked first about every request of the app.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, SchemeRoute route);

// Finishes `request` with `response` as an HTTP answer.
void answer_request(WebKitURISchemeRequest* request, AssetResponse response);

}  // namespace corvane::gtk
