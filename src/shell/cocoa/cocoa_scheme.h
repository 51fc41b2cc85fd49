// The app's scheme on WKWebView: the embedded page's files, and a hook that lets the bridge take
// its own requests first.
#pragma once

#import <WebKit/WebKit.h>

#include <functional>

#include "shell/assets.h"

NS_ASSUME_NONNULL_BEGIN

@class CorvaneSchemeHandler;

namespace corvane::cocoa {

inline constexpr const char* kAppScheme = "corvane";

// Takes `task` and answers it (now or later) when it is the bridge's; false otherwise.
using SchemeRoute = std::function<bool(WKWebView* view, id<WKURLSchemeTask> task)>;

// Answers `task` with `response` on the main thread, unless the web view has stopped it.
void answer_task(CorvaneSchemeHandler* handler, id<WKURLSchemeTask> task, AssetResponse response);

}  // namespace corvane::cocoa

// Serves corvane://app/ from the asset table; other hosts answer 404. It remembers which tasks
// are still open, since WebKit raises an exception for an answer to a task it has stopped.
@interface CorvaneSchemeHandler : NSObject <WKURLSchemeHandler>
- (instancetype)initWithAssets:(const corvane::AssetTable*)assets;
// Set once, before the first load.
- (void)setRoute:(corvane::cocoa::SchemeRoute)route;
// Whether `task` is started and neither answered nor stopped; forgets it when `finish` is YES.
- (BOOL)takeOpenTask:(id<WKURLSchemeTask>)task finish:(BOOL)finish;
@end

NS_ASSUME_NONNULL_END
