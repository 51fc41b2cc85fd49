// The bridge's WebKitGTK side: the reply-capable "corvane" message handler and the event sink
// that delivers batched events to window.__corvane.dispatch.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/event_sink.h"
#include "shell/bridge.h"
#include "shell/event_batcher.h"

namespace corvane::gtk {

inline constexpr const char* kMessageHandler = "corvane";

// Registers the handler on `manager`; messages go to `bridge` with `view`'s current address.
// Both must outlive the manager's use.
void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, Bridge& bridge);

class GtkEventSink final : public EventSink, public std::enable_shared_from_this<GtkEventSink> {
 public:
  explicit GtkEventSink(WebKitWebView* view);
  ~GtkEventSink() override;
  GtkEventSink(const GtkEventSink&) = delete;
  GtkEventSink& operator=(const GtkEventSink&) = delete;

  // Any thread.
  void emit(const std::string& event, const OrderedJson& payload) override;
  // UI thread.
  void after_delivery(std::function<void()> fn) override;

 private:
  void send_next_batch();  // UI thread
  void flush_ended();      // UI thread: runs what waited for delivery
  static gboolean on_idle(gpointer data);
  static void on_delivered(GObject* source, GAsyncResult* result, gpointer data);

  EventBatcher batcher_;
  std::vector<std::function<void()>> after_delivery_;  // UI thread only
  GWeakRef view_;  // thread-safe; the window may be gone before a task's last event
};

}  // namespace corvane::gtk
