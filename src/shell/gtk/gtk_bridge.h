// The bridge's WebKitGTK side: page calls and event receipts arrive as requests on the app's
// scheme, and event batches go to window.__corvane.dispatch.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/page_channel.h"

namespace corvane::gtk {

// Runs `fn` on the main (UI) thread from the GLib main loop; any thread may call it. Posted work
// runs in order, below input and redraw, so a burst of events cannot starve the window.
void post_to_main_thread(std::function<void()> fn);

// The page side of the shell's page channel: the main loop, and the view's dispatch function.
// A batch counts as delivered when the page's receipt arrives, or when the page it was sent to
// is gone (reloaded, crashed), since that one will never answer.
class GtkPage final : public UiBackend {
 public:
  explicit GtkPage(WebKitWebView* view);
  ~GtkPage() override;
  GtkPage(const GtkPage&) = delete;
  GtkPage& operator=(const GtkPage&) = delete;

  void post(std::function<void()> fn) override { post_to_main_thread(std::move(fn)); }
  void deliver(const OrderedJson& batch, std::function<void()> delivered) override;

  // UI thread: the page's receipt for batch `number`.
  void receipt(std::uint64_t number);

 private:
  static void on_page_changed(GtkPage* self);
  void release_in_flight();

  GWeakRef view_;  // the window may be gone before a task's last event
  gulong load_handler_ = 0;
  gulong crash_handler_ = 0;
  const std::string dispatch_body_;
  std::uint64_t last_number_ = 0;  // the batch in flight, when there is one
  std::function<void()> in_flight_;
};

// The bridge's requests on the app's scheme: calls go to `bridge`, receipts to `page`.
class BridgeRequests {
 public:
  BridgeRequests(WebKitWebView* view, Bridge& bridge, std::shared_ptr<GtkPage> page)
      : view_(view), bridge_(bridge), page_(std::move(page)) {}

  // Takes `request` and answers it, now or later, when it is the bridge's; false otherwise.
  bool handle(WebKitURISchemeRequest* request);

 private:
  WebKitWebView* view_;
  Bridge& bridge_;
  std::shared_ptr<GtkPage> page_;
};

}  // namespace corvane::gtk
