// WebKit on macOS, the part the shell uses, written from Apple's documentation. A page named in
// a comment is under https://developer.apple.com/documentation/ (see README.md).
#pragma once

#include <AppKit/AppKit.h>

NS_ASSUME_NONNULL_BEGIN

@class WKWebView, WKWebViewConfiguration;

// webkit/wkframeinfo
@interface WKFrameInfo : NSObject <NSCopying>
@property(readonly, getter=isMainFrame) BOOL mainFrame;
// Sent to a nil frame, isMainFrame answers NO. Test a targetFrame for nil first, or a request for
// a new window looks like one for a subframe.
@end

// webkit/wknavigation
@interface WKNavigation : NSObject
@end

// webkit/wkwindowfeatures
@interface WKWindowFeatures : NSObject
@end

// webkit/wkcontentworld (macOS 11)
@interface WKContentWorld : NSObject
@property(class, readonly) WKContentWorld* pageWorld;
// The page world shares its global variables with the page's own scripts, so code run in it can
// call functions the page defined, and the page can change what that code sees.
@end

// webkit/wkpreferences
@interface WKPreferences : NSObject
@property BOOL javaScriptCanOpenWindowsAutomatically;
// On macOS this starts as YES, so window.open works without a user gesture until it is set to NO.
@end

// webkit/wkwebsitedatastore
@interface WKWebsiteDataStore : NSObject
// webkit/wkwebsitedatastore/nonpersistent()
+ (WKWebsiteDataStore*)nonPersistentDataStore;
// Keeps cookies, caches and storage in memory only. Each call makes a new store, so web views that
// should share a session must be given the same object.
@end

// webkit/wkurlschemetask
@protocol WKURLSchemeTask <NSObject>
@property(readonly, copy) NSURLRequest* request;
// webkit/wkurlschemetask/didreceive(_:)-2u23r
- (void)didReceiveResponse:(NSURLResponse*)response;
// webkit/wkurlschemetask/didreceive(_:)-8t5f8
- (void)didReceiveData:(NSData*)data;
// webkit/wkurlschemetask/didfinish()
- (void)didFinish;
// webkit/wkurlschemetask/didfailwitherror(_:)
- (void)didFailWithError:(NSError*)error;
// The order is fixed: one response, then data in as many pieces as needed, then -didFinish.
// -didFailWithError: may end the task instead. Data before a response, or a call after the end,
// raises an exception.
@end

// webkit/wkurlschemehandler (both methods required)
@protocol WKURLSchemeHandler <NSObject>
// webkit/wkurlschemehandler/webview(_:start:)
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
// webkit/wkurlschemehandler/webview(_:stop:)
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
// Once the stop method has been called for a task, any further message to it raises. A handler
// that answers later must therefore remember which tasks are still live and check before each
// call.
@end

// webkit/wkwebviewconfiguration
@interface WKWebViewConfiguration : NSObject <NSCopying>
@property(strong) WKWebsiteDataStore* websiteDataStore;
// The web view copies its configuration when it is created, so settings belong here before
// -initWithFrame:configuration:.
@property(strong) WKPreferences* preferences;
// webkit/wkwebviewconfiguration/seturlschemehandler(_:forurlscheme:)
- (void)setURLSchemeHandler:(nullable id<WKURLSchemeHandler>)urlSchemeHandler
               forURLScheme:(NSString*)urlScheme;
// Register before creating the web view. Schemes WebKit handles itself, such as https, and a
// scheme that already has a handler raise an exception.
@end

// webkit/wknavigationactionpolicy
typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
  // Zero refuses the navigation, so a value left at zero blocks the load.
  WKNavigationActionPolicyCancel = 0,
  WKNavigationActionPolicyAllow = 1,
};

// webkit/wknavigationresponsepolicy
typedef NS_ENUM(NSInteger, WKNavigationResponsePolicy) {
  WKNavigationResponsePolicyCancel = 0,
  WKNavigationResponsePolicyAllow = 1,
};

// webkit/wknavigationtype
typedef NS_ENUM(NSInteger, WKNavigationType) {
  // Zero is a link click, so a zeroed value does not mean unknown. Loads the application starts
  // itself arrive as Other, which is -1; a test such as type >= 0 would leave them out.
  WKNavigationTypeLinkActivated = 0,
  WKNavigationTypeFormSubmitted = 1,
  WKNavigationTypeBackForward = 2,
  WKNavigationTypeReload = 3,
  WKNavigationTypeFormResubmitted = 4,
  WKNavigationTypeOther = -1,
};

// webkit/wknavigationaction
@interface WKNavigationAction : NSObject
@property(readonly, copy) WKFrameInfo* sourceFrame;
// webkit/wknavigationaction/targetframe: nil for a new window
@property(nullable, readonly, copy) WKFrameInfo* targetFrame;
@property(readonly) WKNavigationType navigationType;
@property(readonly, copy) NSURLRequest* request;
// webkit/wknavigationaction/modifierflags
@property(readonly) NSEventModifierFlags modifierFlags;
// webkit/wknavigationaction/buttonnumber: a mask of the pressed buttons, not an index
@property(readonly) NSInteger buttonNumber;
// Since the button number is a mask, a test for a given button uses & and not ==.
@end

// webkit/wknavigationresponse
@interface WKNavigationResponse : NSObject
@property(readonly) BOOL canShowMIMEType;
@end

// webkit/wknavigationdelegate (every method optional)
@protocol WKNavigationDelegate <NSObject>
@optional
// webkit/wknavigationdelegate (decide policy for a navigation action)
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
// webkit/wknavigationdelegate (decide policy for a navigation response)
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;
// webkit/wknavigationdelegate/webview(_:didstartprovisionalnavigation:)
- (void)webView:(WKWebView*)webView
    didStartProvisionalNavigation:(null_unspecified WKNavigation*)navigation;
// webkit/wknavigationdelegate/webview(_:didcommit:)
- (void)webView:(WKWebView*)webView didCommitNavigation:(null_unspecified WKNavigation*)navigation;
// webkit/wknavigationdelegate/webviewwebcontentprocessdidterminate(_:)
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
// Each decisionHandler must be called exactly once, at once or later; WebKit raises an exception
// if the block is released uncalled. After the content process ends, the view stays blank until
// something loads again.
@end

// webkit/wkuidelegate (every method optional)
@protocol WKUIDelegate <NSObject>
@optional
// webkit/wkuidelegate/webview(_:createwebviewwith:for:windowfeatures:)
- (nullable WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures;
// webkit/wkuidelegate/webviewdidclose(_:)
- (void)webViewDidClose:(WKWebView*)webView;
// webkit/wkuidelegate/webview(_:runjavascriptalertpanelwithmessage:initiatedbyframe:completionhandler:)
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
// webkit/wkuidelegate/webview(_:runjavascriptconfirmpanelwithmessage:initiatedbyframe:completionhandler:)
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
// The alert and confirm handlers must also run exactly once on every path, including when the
// window closes under the panel, as the page's script waits for them. A web view returned for a
// new window must be made with the configuration passed in; returning nil opens none.
@end

// webkit/wkwebview
@interface WKWebView : NSView
// webkit/wkwebview/init(frame:configuration:)
- (instancetype)initWithFrame:(CGRect)frame configuration:(WKWebViewConfiguration*)configuration;
// Both delegates are weak, so their owner must keep them alive. If this one goes, policy questions
// are no longer asked and the default handling applies.
@property(nullable, weak) id<WKNavigationDelegate> navigationDelegate;
@property(nullable, weak) id<WKUIDelegate> UIDelegate;
// Nil until something is loaded, and it changes with navigation, so read it at the moment it is
// needed.
@property(nullable, readonly, copy) NSURL* URL;
// webkit/wkwebview/load(_:)
- (nullable WKNavigation*)loadRequest:(NSURLRequest*)request;
// webkit/wkwebview/callasyncjavascript(_:arguments:in:in:completionhandler:) (macOS 11)
- (void)callAsyncJavaScript:(NSString*)functionBody
                  arguments:(nullable NSDictionary<NSString*, id>*)arguments
                    inFrame:(nullable WKFrameInfo*)frame
             inContentWorld:(WKContentWorld*)contentWorld
          completionHandler:
              (void (^_Nullable)(_Nullable id result, NSError* _Nullable error))completionHandler;
// The text is the body of an async function, and each key in arguments becomes a local variable:
// "return a + b" with a = 1 and b = 2 gives 3. Passing data this way avoids quoting it into the
// script. If the function returns a promise, the handler waits for it to settle.
@end

NS_ASSUME_NONNULL_END
