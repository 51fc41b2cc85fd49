// The Cocoa + WKWebView backend of the shell: one window, one web view on the embedded page.
#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.h"
#import "shell/cocoa/cocoa_bridge.h"
#import "shell/cocoa/cocoa_dialogs.h"
#import "shell/cocoa/cocoa_menu.h"
#import "shell/cocoa/cocoa_navigation.h"
#import "shell/cocoa/cocoa_scheme.h"
#import "shell/cocoa/cocoa_updater.h"
#include "shell/crash_recovery.h"
#include "shell/link_policy.h"
#include "shell/shell.h"
#include "shell/shell_failure.h"

namespace corvane::cocoa {
class CocoaShell;
}  // namespace corvane::cocoa

NS_ASSUME_NONNULL_BEGIN

// The application's and the window's delegate: every way of closing (the close button, ⌘W,
// Quit, a signal) ends in the window closing, after which Shell::run returns, as on Linux.
@interface CorvaneWindowDelegate : NSObject <NSWindowDelegate, NSApplicationDelegate>
- (instancetype)initWithShell:(corvane::cocoa::CocoaShell*)shell;
@end

NS_ASSUME_NONNULL_END

namespace corvane::cocoa {
namespace {

constexpr const char* kFolderPickerTitle = "Choose project folder";
constexpr const char* kInstallFilePickerTitle = "Install cvn from a file";

NSString* ns_string(const std::string& text) {
  return [[NSString alloc] initWithBytes:text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding]
             ?: @"";
}

std::string utf8(NSString* _Nullable text) {
  const char* bytes = text.UTF8String;
  return bytes ? bytes : "";
}

}  // namespace

class CocoaShell final : public Shell, public ShellOps, public AppHandle {
 public:
  CocoaShell(const AppContext& context, const ShellHooks& hooks)
      : context_(context), hooks_(hooks) {}

  Status run() override;
  int stopped_by_signal() const override { return stop_signal_; }

  // ShellOps
  Status open_url(const std::string& url) override;
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    cocoa::pick_folder(window_, @(kFolderPickerTitle), std::move(done));
  }
  void pick_install_file(std::function<void(std::optional<std::string>)> done) override {
    cocoa::pick_install_file(window_, @(kInstallFilePickerTitle), std::move(done));
  }
  Status write_clipboard(const std::string& text) override;
  void close_window() override;
  std::string window_title() override { return utf8(window_.title); }
  WindowSize window_size() override {
    // The view fills the window: its content size in points, as the page measures it.
    const NSSize size = window_.contentLayoutRect.size;
    return WindowSize{static_cast<int>(size.width), static_cast<int>(size.height)};
  }
  UpdateService* updater() override { return updater_.get(); }

  // AppHandle
  Status set_application_menu(const std::vector<MenuEntry>& bar) override;

  // From the delegate.
  bool may_close_window();
  void window_closed();
  void quit_requested();

 private:
  void watch_stop_signals();
  void stop_by_signal(int signal);
  void page_process_ended();

  const AppContext& context_;
  const ShellHooks& hooks_;
  NSWindow* _Nullable window_ = nil;
  CorvaneWebView* _Nullable view_ = nil;
  CorvaneWindowDelegate* _Nullable delegate_ = nil;
  CorvaneSchemeHandler* _Nullable scheme_ = nil;
  CorvaneNavigationDelegate* _Nullable navigation_ = nil;
  CorvaneUIDelegate* _Nullable ui_ = nil;
  CorvaneMenuTarget* _Nullable menu_target_ = nil;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<CocoaPage> page_;
  std::optional<BridgeRequests> bridge_requests_;
  std::unique_ptr<UpdateService> updater_;
  std::vector<dispatch_source_t> signal_sources_;
  NSURL* _Nullable entry_url_ = nil;
  ReloadLimiter reloads_;
  int stop_signal_ = 0;
  bool running_ = false;  // the event loop runs
  bool closed_ = false;
  bool asking_ = false;  // the question before closing is open
};

void CocoaShell::watch_stop_signals() {
  // The main queue's own signal sources: the window closes as if the user had closed it, and the
  // application then ends what runs and exits with the signal's status. The default action is
  // turned off first, or the signal would end the process before the source saw it.
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    signal(number, SIG_IGN);
    dispatch_source_t source = dispatch_source_create(
        DISPATCH_SOURCE_TYPE_SIGNAL, static_cast<uintptr_t>(number), 0, dispatch_get_main_queue());
    dispatch_source_set_event_handler(source, ^{
      stop_by_signal(number);
    });
    dispatch_resume(source);
    signal_sources_.push_back(source);
  }
}

void CocoaShell::stop_by_signal(int number) {
  if (stop_signal_)
    return;  // already closing
  stop_signal_ = number;
  if (window_)
    [window_ close];
  else
    window_closed();
}

void CocoaShell::page_process_ended() {
  // A crash or the memory limit leaves a stale picture with nothing behind it: a fresh page is
  // the only way back, as long as it does not die again straight away.
  if (reloads_.allow(ReloadLimiter::Clock::now())) {
    [view_ loadRequest:[NSURLRequest requestWithURL:entry_url_]];
    return;
  }
  NSWindow* window = window_;
  show_error(window, ns_string(context_.config.product_name), @(kPageStoppedMessage), ^{
    [window close];
  });
}

bool CocoaShell::may_close_window() {
  // The close button, ⌘W and Quit all come through here; a signal and the page's own close do
  // not. While an install runs, the user is asked first.
  if (!hooks_.commands->install_running())
    return true;
  if (!asking_ && window_) {
    asking_ = true;
    NSWindow* window = window_;
    ask_stop_install(window, [this, window](bool stop) {
      asking_ = false;
      if (stop)
        [window close];
    });
  }
  return false;
}

void CocoaShell::window_closed() {
  if (closed_)
    return;
  closed_ = true;
  if (!running_)
    return;  // run() does not start the loop once the window is gone
  // -stop: ends -run after the current event; the empty event makes sure there is one.
  [NSApp stop:nil];
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSZeroPoint
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  if (wake)
    [NSApp postEvent:wake atStart:NO];
}

void CocoaShell::quit_requested() {
  // Quit closes the window like its close button; run() returns and the application ends what
  // runs, instead of exit() inside AppKit.
  if (window_)
    [window_ performClose:nil];
  else
    window_closed();
}

Status CocoaShell::open_url(const std::string& url) {
  if (Status allowed = check_opener_address(url); !allowed)
    return allowed;
  NSURL* address = [NSURL URLWithString:ns_string(url)];
  if (!address)
    return shell_failure(ShellProblem::kNotAnAddress, url);
  if (![NSWorkspace.sharedWorkspace openURL:address])
    return shell_failure(ShellProblem::kNothingOpened, url);
  return Status();
}

Status CocoaShell::write_clipboard(const std::string& text) {
  NSPasteboard* pasteboard = NSPasteboard.generalPasteboard;
  [pasteboard clearContents];
  if (![pasteboard setString:ns_string(text) forType:NSPasteboardTypeString])
    return shell_failure(ShellProblem::kClipboardRefused);
  return Status();
}

void CocoaShell::close_window() {
  // Not from inside the view's own scheme task: the view goes away with its window.
  NSWindow* window = window_;
  dispatch_async(dispatch_get_main_queue(), ^{
    [window close];
  });
}

Status CocoaShell::set_application_menu(const std::vector<MenuEntry>& bar) {
  if (!menu_target_) {
    menu_target_ = [[CorvaneMenuTarget alloc] initWithHandler:[this](std::string_view item_id) {
      if (hooks_.menu_event)
        hooks_.menu_event(*this, item_id);
    }];
  }
  Expected<NSMenu*> menu =
      build_menu_bar(bar, ns_string(context_.config.product_name), menu_target_);
  if (!menu)
    return start_failure(StartProblem::kMenuBar, menu.error().detail);
  NSApp.mainMenu = *menu;
  return Status();
}

Status CocoaShell::run() {
  if (!hooks_.commands)
    return start_failure(StartProblem::kNoCommandHandler);
  NSApplication* app = [NSApplication sharedApplication];
  // A regular app with a Dock icon and a menu bar, even when started outside a bundle.
  [app setActivationPolicy:NSApplicationActivationPolicyRegular];
  delegate_ = [[CorvaneWindowDelegate alloc] initWithShell:this];
  app.delegate = delegate_;
  watch_stop_signals();
  updater_ = create_updater();

  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  // Nothing (cache, storage, cookies) is written under the home folder.
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  configuration.preferences.javaScriptCanOpenWindowsAutomatically = NO;
  scheme_ = [[CorvaneSchemeHandler alloc] initWithAssets:&context_.assets];
  [configuration setURLSchemeHandler:scheme_ forURLScheme:@(kAppScheme)];

  const WindowConfig& config = context_.config.window;
  const NSRect frame = NSMakeRect(0, 0, config.width, config.height);
  view_ = [[CorvaneWebView alloc] initWithFrame:frame configuration:configuration];
  page_ = std::make_shared<CocoaPage>(view_);
  bridge_ = std::make_unique<Bridge>(*hooks_.commands, *this, PageChannel::create(page_));
  bridge_requests_.emplace(view_, scheme_, *bridge_, page_);
  // Requests reach the bridge only once it exists, and the page is asked for after that.
  [scheme_ setRoute:[this](WKWebView* sender, id<WKURLSchemeTask> task) {
    return bridge_requests_ && bridge_requests_->handle(sender, task);
  }];
  navigation_ = [[CorvaneNavigationDelegate alloc]
      // A clicked link has nobody to answer: a refused or failed open leaves the page as it is.
      initWithOpener:[this](const std::string& url) { static_cast<void>(open_url(url)); }
      pageChanged:[this] { page_->page_changed(); }
      processEnded:[this] { page_process_ended(); }];
  view_.navigationDelegate = navigation_;
  ui_ = [[CorvaneUIDelegate alloc] initWithTitle:ns_string(context_.config.product_name)];
  view_.UIDelegate = ui_;

  // The web process starts at the first load: ask for the page before building the window, so
  // it starts while the window is made.
  entry_url_ = [NSURL URLWithString:ns_string(std::string(kAppOrigin) + config.entry_page)];
  if (!entry_url_)
    return start_failure(StartProblem::kEntryPageNotAddress, config.entry_page);
  [view_ loadRequest:[NSURLRequest requestWithURL:entry_url_]];

  NSWindowStyleMask style =
      NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
  if (config.resizable)
    style |= NSWindowStyleMaskResizable;
  window_ = [[NSWindow alloc] initWithContentRect:frame
                                        styleMask:style
                                          backing:NSBackingStoreBuffered
                                            defer:NO];
  // ARC owns the window; AppKit must not release it a second time on close.
  window_.releasedWhenClosed = NO;
  window_.title = ns_string(config.title);
  window_.identifier = ns_string(config.label);
  window_.delegate = delegate_;
  window_.contentView = view_;
  if (config.centered)
    [window_ center];
  [window_ makeKeyAndOrderFront:nil];
  [window_ makeFirstResponder:view_];

  if (hooks_.setup) {
    if (Status set_up = hooks_.setup(*this); !set_up)
      return set_up;
  }
  if (closed_)
    return Status();
  running_ = true;
  [app activateIgnoringOtherApps:YES];
  [app run];
  running_ = false;
  return Status();
}

}  // namespace corvane::cocoa

@implementation CorvaneWindowDelegate {
  corvane::cocoa::CocoaShell* _shell;
}

- (instancetype)initWithShell:(corvane::cocoa::CocoaShell*)shell {
  self = [super init];
  if (self)
    _shell = shell;
  return self;
}

- (BOOL)windowShouldClose:(NSWindow*)sender {
  (void)sender;
  return _shell->may_close_window() ? YES : NO;
}

- (void)windowWillClose:(NSNotification*)notification {
  (void)notification;
  _shell->window_closed();
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  _shell->quit_requested();
  return NSTerminateCancel;
}

@end

namespace corvane {

bool shell_supports_automation() {
  return false;
}

void prepare_shell_process(const ShellOptions&) {
  // Nothing to set before threads start: WebKit on macOS reads no environment settings of ours.
}

std::unique_ptr<Shell> create_shell(const AppContext& context, const ShellHooks& hooks,
                                    const ShellOptions&) {
  return std::make_unique<cocoa::CocoaShell>(context, hooks);
}

}  // namespace corvane
