#import "shell/cocoa/cocoa_navigation.h"

#include <utility>

#include "shell/link_policy.h"

// The shared policy's flag values are WebKit's own; a wrong one would invert a decision.
static_assert(corvane::kMacShiftFlag == NSEventModifierFlagShift);
static_assert(corvane::kMacCommandFlag == NSEventModifierFlagCommand);

@implementation CorvaneNavigationDelegate {
  std::function<void(const std::string&)> _openExternally;
  std::function<void()> _pageChanged;
  std::function<void()> _processEnded;
}

- (instancetype)initWithOpener:(std::function<void(const std::string&)>)openExternally
                   pageChanged:(std::function<void()>)pageChanged
                  processEnded:(std::function<void()>)processEnded {
  self = [super init];
  if (self) {
    _openExternally = std::move(openExternally);
    _pageChanged = std::move(pageChanged);
    _processEnded = std::move(processEnded);
  }
  return self;
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  (void)webView;
  const char* address = navigationAction.request.URL.absoluteString.UTF8String;
  // No target frame: the link or script asked for a new window.
  const corvane::NavigationRequest request =
      corvane::navigation_request_from_mac(corvane::MacNavigationAction{
          navigationAction.targetFrame == nil ? corvane::NavigationKind::NewWindow
                                              : corvane::NavigationKind::Navigation,
          address ? address : "", static_cast<unsigned long>(navigationAction.buttonNumber),
          static_cast<unsigned long>(navigationAction.modifierFlags)});
  switch (corvane::decide_navigation(request)) {
    case corvane::NavigationDecision::Allow:
      decisionHandler(WKNavigationActionPolicyAllow);
      return;
    case corvane::NavigationDecision::OpenExternally:
      decisionHandler(WKNavigationActionPolicyCancel);
      _openExternally(request.uri);
      return;
    case corvane::NavigationDecision::Ignore:
      decisionHandler(WKNavigationActionPolicyCancel);
      return;
  }
  decisionHandler(WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
  (void)webView;
  // What the view cannot show would become a download; the wizard has none.
  decisionHandler(navigationResponse.canShowMIMEType ? WKNavigationResponsePolicyAllow
                                                     : WKNavigationResponsePolicyCancel);
}

- (void)webView:(WKWebView*)webView
    didStartProvisionalNavigation:(null_unspecified WKNavigation*)navigation {
  (void)webView;
  (void)navigation;
  _pageChanged();
}

- (void)webView:(WKWebView*)webView didCommitNavigation:(null_unspecified WKNavigation*)navigation {
  (void)webView;
  (void)navigation;
  _pageChanged();
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  (void)webView;
  _pageChanged();
  _processEnded();
}

@end

@implementation CorvaneWebView

- (void)willOpenMenu:(NSMenu*)menu withEvent:(NSEvent*)event {
  (void)event;
  [menu removeAllItems];
}

@end
