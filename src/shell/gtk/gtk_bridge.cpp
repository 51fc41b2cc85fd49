#include "shell/gtk/gtk_bridge.h"

#include <memory>
#include <string>
#include <thread>

namespace corvane::gtk {
namespace {

// One page call's answer channel. Answered on the UI thread; when dropped unanswered (a dialog
// destroyed with its window) the page's promise is rejected rather than left pending. Should
// the last reference go away on another thread, the release is handed to the UI thread.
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
      post_to_main_thread([held] { release(held); });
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

void post_to_main_thread(std::function<void()> fn) {
  using Closure = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        (*static_cast<Closure*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Closure(std::move(fn)), +[](gpointer data) { delete static_cast<Closure*>(data); });
}

GtkPage::GtkPage(WebKitWebView* view) {
  g_weak_ref_init(&view_, view);
}

GtkPage::~GtkPage() {
  g_weak_ref_clear(&view_);
}

void GtkPage::deliver(const OrderedJson& batch, std::function<void()> delivered) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  if (!view) {
    delivered();
    return;
  }
  const std::string text = to_json_text(batch);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "batch", "s", text.c_str());
  using Closure = std::function<void()>;
  webkit_web_view_call_async_javascript_function(
      view, kDispatchScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Closure> delivered(static_cast<Closure*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A page that is not listening (still loading, reloaded) loses the batch, as a page
        // without listeners loses any event.
        if (value)
          g_object_unref(value);
        if (error)
          g_error_free(error);
        (*delivered)();
      },
      new Closure(std::move(delivered)));
  g_object_unref(view);
}

}  // namespace corvane::gtk
