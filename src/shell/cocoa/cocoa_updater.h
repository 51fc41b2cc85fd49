// Software updates over Sparkle 2, for a bundle built with a feed and its signing key.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace corvane::cocoa {

// The updater, or null when the running bundle's Info.plist names no feed (SUFeedURL) or no
// public key to check updates with (SUPublicEDKey): a build made without them, or a run from
// outside a bundle.
std::unique_ptr<UpdateService> create_updater();

}  // namespace corvane::cocoa
