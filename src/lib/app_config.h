// The application configuration compiled into the executable, and the context built from it.
#pragma once

#include "core/expected.h"
#include "shell/app_context.h"

namespace corvane {

AppConfig app_config();

// Configuration and embedded assets, or why the embedded page is unusable (asset_failure_text).
Expected<AppContext> build_app_context();

}  // namespace corvane
