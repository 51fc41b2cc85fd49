// The bridge's WebKitGTK side: the reply-capable "corvane" message handler, and the backend of
// the page channel, which hands batched events to window.__corvane.dispatch.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/bridge.h"
#include "shell/page_channel.h"

namespace corvane::gtk {

inline constexpr const char* kMessageHandler = "corvane";

// Registers the handler on `manager`; messages go to `bridge` with `view`'s current address.
// Both must outlive the manager's use.
void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, Bridge& bridge);

// Runs `fn` on the main (UI) thread from the GLib main loop; any thread may call it. Posted work
// runs in order, below input and redraw, so a burst of events cannot starve the window.
void post_to_main_thread(std::function<void()> fn);

// The page side of the shell's page channel: the main loop, and the view's dispatch function.
class GtkPage final : public UiBackend {
 public:
  explicit GtkPage(WebKitWebView* view);
  ~GtkPage() override;
  GtkPage(const GtkPage&) = delete;
  GtkPage& operator=(const GtkPage&) = delete;

  void post(std::function<void()> fn) override { post_to_main_thread(std::move(fn)); }
  void deliver(const OrderedJson& batch, std::function<void()> delivered) override;

 private:
  GWeakRef view_;  // the window may be gone before a task's last event
};

}  // namespace corvane::gtk
