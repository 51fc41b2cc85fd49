// The page's alert() and confirm() as sheets on the window, the two pickers, and the question
// before closing during an install.
#pragma once

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <functional>
#include <optional>
#include <string>

NS_ASSUME_NONNULL_BEGIN

// Without a UI delegate WKWebView drops alert() and confirm() silently. It opens no second
// window (the navigation policy already sent the link out) and closes the window when the page
// calls window.close().
@interface CorvaneUIDelegate : NSObject <WKUIDelegate>
- (instancetype)initWithTitle:(NSString*)title;
@end

namespace corvane::cocoa {

using PickDone = std::function<void(std::optional<std::string>)>;

// A folder, as a sheet on `window`, starting in the home folder; nothing when cancelled.
void pick_folder(NSWindow* _Nullable window, NSString* title, PickDone done);
// A CLI source archive or wheel, or a source folder.
void pick_install_file(NSWindow* _Nullable window, NSString* title, PickDone done);
// `message` as a critical alert sheet with one button; `then` runs once it is dismissed.
void show_error(NSWindow* window, NSString* title, NSString* message, std::function<void()> then);
// Whether to stop the running install and quit, as a sheet on `window`; "Keep installing" is the
// default (Return). `done` gets true for "Stop and quit".
void ask_stop_install(NSWindow* window, std::function<void(bool stop)> done);

}  // namespace corvane::cocoa

NS_ASSUME_NONNULL_END
