#include "shell/gtk/gtk_bridge.h"

#include <string>
#include <thread>

namespace corvane::gtk {
namespace {

// One page call's answer channel. Answered on the UI thread; when dropped unanswered (a task
// that never ends, a dialog destroyed with its window) the page's promise is rejected rather
// than left pending. The last reference may go away on a worker thread, so the release itself
// is handed to the UI thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        ui_thread_(std::this_thread::get_id()) {}

  ~PendingReply() {
    auto* held = new Held{reply_, context_, !answered_};
    if (std::this_thread::get_id() == ui_thread_) {
      release(held);
    } else {
      g_idle_add_full(G_PRIORITY_DEFAULT, release, held, nullptr);
    }
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Answer& answer) {
    if (answered_)
      return;
    answered_ = true;
    if (answer.rejected) {
      webkit_script_message_reply_return_error_message(reply_, answer.error.c_str());
      return;
    }
    // The answer travels as JSON text, a string value the page parses: never script text, and
    // the records keep their key order (WebKit rebuilds reply objects in an order of its own).
    const std::string text = to_json_text(answer.value);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool unanswered;
  };

  static gboolean release(gpointer data) {
    auto* held = static_cast<Held*>(data);
    if (held->unanswered)
      webkit_script_message_reply_return_error_message(
          held->reply, "the host ended this call without an answer");
    webkit_script_message_reply_unref(held->reply);
    g_object_unref(held->context);
    delete held;
    return G_SOURCE_REMOVE;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::thread::id ui_thread_;
  bool answered_ = false;
};

struct BridgeTarget {
  WebKitWebView* view;
  Bridge* bridge;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  JSCContext* context = jsc_value_get_context(value);
  auto pending = std::make_shared<PendingReply>(reply, context);
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "";
  g_free(json);
  if (jsc_context_get_exception(context))
    jsc_context_clear_exception(context);
  const char* uri = webkit_web_view_get_uri(target->view);
  target->bridge->handle(uri ? uri : "", text,
                         [pending](Answer answer) { pending->answer(answer); });
  return TRUE;
}

// Data, not source: the batch arrives as a string argument and is parsed in the page.
constexpr const char* kDispatchScript =
    "if (window.__corvane && typeof window.__corvane.dispatch === 'function') "
    "window.__corvane.dispatch(JSON.parse(batch));";

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, Bridge& bridge) {
  auto* target = new BridgeTarget{view, &bridge};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), target,
      [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         nullptr);
}

GtkEventSink::GtkEventSink(WebKitWebView* view) {
  g_weak_ref_init(&view_, view);
}

GtkEventSink::~GtkEventSink() {
  g_weak_ref_clear(&view_);
}

void GtkEventSink::emit(const std::string& event, const OrderedJson& payload) {
  if (!batcher_.push(event, payload))
    return;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle,
                  new std::shared_ptr<GtkEventSink>(shared_from_this()),
                  [](gpointer data) { delete static_cast<std::shared_ptr<GtkEventSink>*>(data); });
}

void GtkEventSink::after_delivery(std::function<void()> fn) {
  if (batcher_.idle()) {
    fn();
    return;
  }
  after_delivery_.push_back(std::move(fn));
}

void GtkEventSink::flush_ended() {
  std::vector<std::function<void()>> waiting;
  waiting.swap(after_delivery_);
  for (auto& fn : waiting)
    fn();
}

gboolean GtkEventSink::on_idle(gpointer data) {
  (*static_cast<std::shared_ptr<GtkEventSink>*>(data))->send_next_batch();
  return G_SOURCE_REMOVE;
}

void GtkEventSink::send_next_batch() {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  if (!view) {
    batcher_.drop_all();
    flush_ended();
    return;
  }
  auto batch = batcher_.take();
  if (!batch) {
    flush_ended();
  } else {
    const std::string text = to_json_text(*batch);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "batch", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        view, kDispatchScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        on_delivered, new std::shared_ptr<GtkEventSink>(shared_from_this()));
  }
  g_object_unref(view);
}

void GtkEventSink::on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<std::shared_ptr<GtkEventSink>*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // A page that is not listening (still loading, reloaded) loses the batch, as a page
  // without listeners loses any event.
  if (value)
    g_object_unref(value);
  if (error)
    g_error_free(error);
  if ((*self)->batcher_.delivered()) {
    (*self)->send_next_batch();
  } else {
    (*self)->flush_ended();
  }
  delete self;
}

}  // namespace corvane::gtk
