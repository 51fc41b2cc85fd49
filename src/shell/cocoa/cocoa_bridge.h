// The bridge's WKWebView side: page calls and event receipts arrive as tasks on the app's
// scheme, and event batches go to window.__corvane.dispatch.
#pragma once

#import <WebKit/WebKit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/cocoa/cocoa_scheme.h"
#include "shell/page_channel.h"

NS_ASSUME_NONNULL_BEGIN

namespace corvane::cocoa {

// Runs `fn` on the main thread from its run loop; any thread may call it. Posted work runs in
// order and is destroyed there.
void post_to_main_thread(std::function<void()> fn);

// The page side of the shell's page channel. A batch counts as delivered when the page's receipt
// arrives, or when the page it was sent to is gone (a new navigation, a web process crash),
// since that one will never answer.
class CocoaPage final : public UiBackend {
 public:
  explicit CocoaPage(WKWebView* view);
  CocoaPage(const CocoaPage&) = delete;
  CocoaPage& operator=(const CocoaPage&) = delete;

  void post(std::function<void()> fn) override { post_to_main_thread(std::move(fn)); }
  void deliver(const OrderedJson& batch, std::function<void()> delivered) override;

  // Main thread: the page's receipt for batch `number`.
  void receipt(std::uint64_t number);
  // Main thread: the page the last batch went to is gone.
  void page_changed();

 private:
  __weak WKWebView* _Nullable view_;  // the window may be gone before a task's last event
  NSString* dispatch_body_;
  std::uint64_t last_number_ = 0;  // the batch in flight, when there is one
  std::function<void()> in_flight_;
};

// The bridge's requests on the app's scheme: calls go to `bridge`, receipts to `page`.
class BridgeRequests {
 public:
  BridgeRequests(WKWebView* view, CorvaneSchemeHandler* handler, Bridge& bridge,
                 std::shared_ptr<CocoaPage> page)
      : view_(view), handler_(handler), bridge_(bridge), page_(std::move(page)) {}

  // Takes `task` and answers it, now or later, when it is the bridge's; false otherwise.
  bool handle(WKWebView* sender, id<WKURLSchemeTask> task);

 private:
  __weak WKWebView* _Nullable view_;
  __weak CorvaneSchemeHandler* _Nullable handler_;
  Bridge& bridge_;
  std::shared_ptr<CocoaPage> page_;
};

}  // namespace corvane::cocoa

NS_ASSUME_NONNULL_END
