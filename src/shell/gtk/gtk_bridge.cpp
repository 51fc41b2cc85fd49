/*
 * Carries page calls and event receipts in, and event batches out. BridgeRequests sorts requests
 * by route: a receipt goes to GtkPage and gets an empty reply, while a call is held open in a
 * PendingRequest until the bridge's callback answers it. GtkPage numbers each batch and keeps its
 * callback until the matching receipt arrives or the page changes.
 */
#include "shell/gtk/gtk_bridge.h"

#include <memory>
#include <string>
#include <thread>

#include "shell/bridge_wire.h"
#include "shell/gtk/gtk_object.h"
#include "shell/gtk/gtk_scheme.h"
#include "support/bounded_json.h"

namespace corvane::gtk {
namespace {

// One page call's open request. Answered on the UI thread; when dropped unanswered (a dialog
// destroyed with its window) the page's promise is rejected rather than left pending. Should
// the last reference go away on another thread, the release is handed to the UI thread.
class PendingRequest {
 public:
  // The added reference keeps the request alive after the scheme handler returns. Construct this
  // on the UI thread, as the current thread is remembered as that one.
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        ui_thread_(std::this_thread::get_id()) {}

  ~PendingRequest() {
    // Copied into locals because a posted release runs after this object is gone.
    auto* request = request_;
    const bool unanswered = !answered_;
    auto release = [request, unanswered] {
      if (unanswered)
        answer_request(
            request, answer_response(Answer::reject("the host ended this call without an answer")));
      g_object_unref(request);
    };
    if (std::this_thread::get_id() == ui_thread_)
      release();
    else
      post_to_main_thread(release);
  }

  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void answer(const Answer& answer) {
    // The first answer wins, since a request can be finished only once.
    if (answered_)
      return;
    answered_ = true;
    answer_request(request_, answer_response(answer));
  }

 private:
  WebKitURISchemeRequest* request_;
  std::thread::id ui_thread_;
  bool answered_ = false;
};

// The request body, cut off one byte past the largest message the bridge would parse, so an
// oversized call is refused by the parser instead of being read whole.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream)
    return body;
  const std::size_t limit = JsonLimits{}.max_bytes + 1;
  char chunk[16 * 1024];
  while (body.size() < limit) {
    const gssize read = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (read <= 0)
      break;
    body.append(chunk, static_cast<std::size_t>(read));
  }
  // The last chunk can overshoot: starting one byte short of the limit, a full read of 16384 bytes
  // ends 16383 past it.
  if (body.size() > limit)
    body.resize(limit);
  return body;
}

std::string_view header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

}  // namespace

void post_to_main_thread(std::function<void()> fn) {
  using Closure = std::function<void()>;
  // The heap copy of the function is freed by the destroy notifier, which GLib calls when the
  // source is removed, even if it never ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        (*static_cast<Closure*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Closure(std::move(fn)), +[](gpointer data) { delete static_cast<Closure*>(data); });
}

GtkPage::GtkPage(WebKitWebView* view) : dispatch_body_(dispatch_function_body()) {
  g_weak_ref_init(&view_, view);
  // The handler ignores which load stage it is told about, so the start of a load already ends the
  // wait for a receipt.
  load_handler_ = g_signal_connect_swapped(view, "load-changed", G_CALLBACK(on_page_changed), this);
  crash_handler_ =
      g_signal_connect_swapped(view, "web-process-terminated", G_CALLBACK(on_page_changed), this);
}

GtkPage::~GtkPage() {
  // The handlers hold a raw pointer to this object, so they are disconnected if the view still
  // lives. A callback still in flight is dropped uncalled.
  if (auto* view = g_weak_ref_get(&view_)) {
    g_signal_handler_disconnect(view, load_handler_);
    g_signal_handler_disconnect(view, crash_handler_);
    g_object_unref(view);
  }
  g_weak_ref_clear(&view_);
}

void GtkPage::on_page_changed(GtkPage* self) {
  self->release_in_flight();
}

void GtkPage::release_in_flight() {
  if (!in_flight_)
    return;
  // Moved out and cleared before the call, because the callback may send the next batch and store
  // a new callback here.
  auto delivered = std::move(in_flight_);
  in_flight_ = nullptr;
  delivered();
}

void GtkPage::receipt(std::uint64_t number) {
  // A late receipt must not release a newer batch: with batch 8 in flight, receipt 7 does nothing.
  if (number == last_number_)
    release_in_flight();
}

void GtkPage::deliver(const OrderedJson& batch, std::function<void()> delivered) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  if (!view) {
    // With no view left no receipt can come, so the batch is reported done at once.
    delivered();
    return;
  }
  ++last_number_;
  in_flight_ = std::move(delivered);
  const std::string text = to_json_text(batch);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "batch", "s", text.c_str());
  g_variant_dict_insert(&arguments, "number", "t", static_cast<guint64>(last_number_));
  // No completion callback: reading the script's result would build a script context in the app.
  webkit_web_view_call_async_javascript_function(view, dispatch_body_.c_str(), -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_object_unref(view);
}

bool BridgeRequests::handle(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const BridgeRoute route = route_bridge_request(
      BridgeRequest{method ? method : "", path ? path : "", header(headers, "Content-Type")});
  if (route.endpoint == BridgeEndpoint::kNone)
    return false;
  if (route.refusal) {
    answer_request(request, *route.refusal);
    return true;
  }
  // Only our own view's page speaks to the bridge.
  WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
  // Null for a request from another view: its receipt is then ignored, and its call reaches the
  // bridge with an empty page address.
  const char* page_uri = sender == view_ ? webkit_web_view_get_uri(view_) : nullptr;
  const std::string body = read_body(request);
  if (route.endpoint == BridgeEndpoint::kDelivered) {
    if (auto number = parse_delivered_receipt(body); number && page_uri)
      page_->receipt(*number);
    answer_request(request, AssetResponse{204, "text/plain; charset=utf-8", ""});
    return true;
  }
  auto pending = std::make_shared<PendingRequest>(request);
  bridge_.handle(page_uri ? page_uri : "", body,
                 [pending](Answer answer) { pending->answer(answer); });
  return true;
}

}  // namespace corvane::gtk
