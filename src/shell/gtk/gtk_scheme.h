// The corvane://app/ scheme: the embedded page served to the web view.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.h"

namespace corvane::gtk {

inline constexpr const char* kAppScheme = "corvane";

// `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace corvane::gtk
