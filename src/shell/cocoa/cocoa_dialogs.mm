#import "shell/cocoa/cocoa_dialogs.h"

#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

#include <utility>

#include "shell/close_question.h"

@implementation CorvaneUIDelegate {
  NSString* _title;
}

- (instancetype)initWithTitle:(NSString*)title {
  self = [super init];
  if (self)
    _title = [title copy];
  return self;
}

- (NSAlert*)alertWithMessage:(NSString*)message {
  NSAlert* alert = [[NSAlert alloc] init];
  alert.messageText = _title;
  alert.informativeText = message;
  alert.alertStyle = NSAlertStyleInformational;
  return alert;
}

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
  (void)frame;
  NSWindow* window = webView.window;
  if (!window) {
    completionHandler();
    return;
  }
  NSAlert* alert = [self alertWithMessage:message];
  [alert addButtonWithTitle:@"OK"];
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse returnCode) {
                  (void)returnCode;
                  completionHandler();
                }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler {
  (void)frame;
  NSWindow* window = webView.window;
  if (!window) {
    completionHandler(NO);
    return;
  }
  NSAlert* alert = [self alertWithMessage:message];
  [alert addButtonWithTitle:@"OK"];
  [alert addButtonWithTitle:@"Cancel"];
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse returnCode) {
                  completionHandler(returnCode == NSAlertFirstButtonReturn);
                }];
}

- (nullable WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
  (void)webView;
  (void)configuration;
  (void)navigationAction;
  (void)windowFeatures;
  return nil;
}

- (void)webViewDidClose:(WKWebView*)webView {
  [webView.window close];
}

@end

namespace corvane::cocoa {
namespace {

// What both pickers share: one local item, starting in the home folder, as a sheet on the
// window; `done` gets the path as the file system spells it (not `path`, whose normalisation
// may differ).
void show_picker(NSOpenPanel* panel, NSWindow* window, NSString* title, PickDone done) {
  panel.message = title;
  panel.allowsMultipleSelection = NO;
  panel.directoryURL = [NSURL fileURLWithPath:NSHomeDirectory() isDirectory:YES];
  __block PickDone callback = std::move(done);
  auto answer = ^(NSModalResponse result) {
    std::optional<std::string> chosen;
    if (result == NSModalResponseOK && panel.URL)
      chosen = std::string(panel.URL.fileSystemRepresentation);
    if (callback) {
      PickDone once = std::move(callback);
      callback = nullptr;
      once(std::move(chosen));
    }
  };
  if (window)
    [panel beginSheetModalForWindow:window completionHandler:answer];
  else
    [panel beginWithCompletionHandler:answer];
}

}  // namespace

void pick_folder(NSWindow* window, NSString* title, PickDone done) {
  NSOpenPanel* panel = [NSOpenPanel openPanel];
  panel.canChooseDirectories = YES;
  panel.canChooseFiles = NO;
  panel.prompt = @"Select";
  show_picker(panel, window, title, std::move(done));
}

void pick_install_file(NSWindow* window, NSString* title, PickDone done) {
  NSOpenPanel* panel = [NSOpenPanel openPanel];
  // A source folder is an answer too.
  panel.canChooseDirectories = YES;
  panel.canChooseFiles = YES;
  NSMutableArray<UTType*>* types = [NSMutableArray arrayWithObject:UTTypeGZIP];
  if (UTType* wheel = [UTType typeWithFilenameExtension:@"whl"])
    [types addObject:wheel];
  panel.allowedContentTypes = types;
  panel.prompt = @"Open";
  show_picker(panel, window, title, std::move(done));
}

void show_error(NSWindow* window, NSString* title, NSString* message, std::function<void()> then) {
  NSAlert* alert = [[NSAlert alloc] init];
  alert.messageText = title;
  alert.informativeText = message;
  alert.alertStyle = NSAlertStyleCritical;
  [alert addButtonWithTitle:@"OK"];
  __block std::function<void()> next = std::move(then);
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse returnCode) {
                  (void)returnCode;
                  if (next)
                    next();
                }];
}

void ask_stop_install(NSWindow* window, std::function<void(bool stop)> done) {
  NSAlert* alert = [[NSAlert alloc] init];
  alert.messageText = @(kStopInstallQuestion);
  alert.alertStyle = NSAlertStyleWarning;
  // The first button is the default one.
  [alert addButtonWithTitle:@(kKeepInstallingAnswer)];
  [alert addButtonWithTitle:@(kStopAndQuitAnswer)];
  __block std::function<void(bool)> answer = std::move(done);
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse returnCode) {
                  answer(returnCode == NSAlertSecondButtonReturn);
                }];
}

}  // namespace corvane::cocoa
