// Where the web view may go: the shared link policy applied to WebKit's navigation actions, no
// downloads, no context menu, and word of a new page or a dead web process.
#pragma once

#import <WebKit/WebKit.h>

#include <functional>
#include <string>

NS_ASSUME_NONNULL_BEGIN

@interface CorvaneNavigationDelegate : NSObject <WKNavigationDelegate>
// `openExternally` takes an address the policy sends to the browser; `pageChanged` runs when the
// view starts or commits a new page; `processEnded` when its web content process has died.
- (instancetype)initWithOpener:(std::function<void(const std::string&)>)openExternally
                   pageChanged:(std::function<void()>)pageChanged
                  processEnded:(std::function<void()>)processEnded;
@end

// The app's web view: it offers no context menu (reload, back and forward, "Inspect Element").
@interface CorvaneWebView : WKWebView
@end

NS_ASSUME_NONNULL_END
