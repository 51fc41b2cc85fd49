// The application configuration compiled into the executable, and the context built from it.
#pragma once

#include <optional>
#include <string>

#include "shell/app_context.h"

namespace corvane {

AppConfig app_config();

// Configuration and embedded assets; the error text when the embedded page is unusable.
std::optional<AppContext> build_app_context(std::string* error);

}  // namespace corvane
