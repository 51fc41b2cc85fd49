#import "shell/cocoa/cocoa_bridge.h"

#include <string>
#include <utility>

#include "shell/bridge_wire.h"
#include "shell/link_policy.h"
#include "support/bounded_json.h"

namespace corvane::cocoa {
namespace {

// One page call's open task. Answered on the main thread; when dropped unanswered (a picker
// gone with its window) the page's promise is rejected rather than left pending. Should the last
// reference go away on another thread, the answer is handed to the main thread, where
// answer_task sends everything.
class PendingTask {
 public:
  PendingTask(CorvaneSchemeHandler* handler, id<WKURLSchemeTask> task)
      : handler_(handler), task_(task) {}
  ~PendingTask() {
    if (!answered_)
      answer_task(handler_, task_,
                  answer_response(Answer::reject("the host ended this call without an answer")));
  }
  PendingTask(const PendingTask&) = delete;
  PendingTask& operator=(const PendingTask&) = delete;

  void answer(const Answer& answer) {
    if (answered_)
      return;
    answered_ = true;
    answer_task(handler_, task_, answer_response(answer));
  }

 private:
  CorvaneSchemeHandler* handler_;
  id<WKURLSchemeTask> task_;
  bool answered_ = false;
};

// The request body, cut off one byte past the largest message the bridge would parse, so an
// oversized call is refused by the parser.
std::string read_body(NSURLRequest* request) {
  NSData* data = request.HTTPBody;
  if (!data)
    return {};
  const std::size_t limit = JsonLimits{}.max_bytes + 1;
  const std::size_t size = data.length < limit ? data.length : limit;
  return std::string(static_cast<const char*>(data.bytes), size);
}

std::string utf8(NSString* _Nullable text) {
  const char* bytes = text.UTF8String;
  return bytes ? bytes : "";
}

void run_and_delete(void* context) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(context));
  (*fn)();
}

}  // namespace

void post_to_main_thread(std::function<void()> fn) {
  // A plain function and context rather than a block, so the closure is moved, never copied.
  dispatch_async_f(dispatch_get_main_queue(), new std::function<void()>(std::move(fn)),
                   run_and_delete);
}

CocoaPage::CocoaPage(WKWebView* view)
    : view_(view), dispatch_body_(@(dispatch_function_body().c_str())) {}

void CocoaPage::page_changed() {
  if (!in_flight_)
    return;
  auto delivered = std::move(in_flight_);
  in_flight_ = nullptr;
  delivered();
}

void CocoaPage::receipt(std::uint64_t number) {
  if (number == last_number_)
    page_changed();
}

void CocoaPage::deliver(const OrderedJson& batch, std::function<void()> delivered) {
  WKWebView* view = view_;
  if (!view) {
    delivered();
    return;
  }
  ++last_number_;
  in_flight_ = std::move(delivered);
  NSString* text = @(to_json_text(batch).c_str());
  // The batch travels as an argument, as data: nothing of it is pasted into script. No
  // completion handler: reading the script's result would build a script context in the app.
  [view callAsyncJavaScript:dispatch_body_
                  arguments:@{
                    @"batch" : text ?: @"[]",
                    @"number" : @(last_number_)
                  }
                    inFrame:nil
             inContentWorld:WKContentWorld.pageWorld
          completionHandler:nil];
}

bool BridgeRequests::handle(WKWebView* sender, id<WKURLSchemeTask> task) {
  NSURLRequest* request = task.request;
  const std::string method = utf8(request.HTTPMethod);
  const std::string path = utf8(request.URL.path);
  const std::string content_type = utf8([request valueForHTTPHeaderField:@"Content-Type"]);
  const BridgeRoute route = route_bridge_request(BridgeRequest{method, path, content_type});
  if (route.endpoint == BridgeEndpoint::kNone)
    return false;
  CorvaneSchemeHandler* handler = handler_;
  if (!handler)
    return false;
  if (route.refusal) {
    answer_task(handler, task, *route.refusal);
    return true;
  }
  // Only our own view's page speaks to the bridge.
  WKWebView* view = view_;
  const std::string page_uri = sender == view ? utf8(view.URL.absoluteString) : "";
  const bool from_page = !page_uri.empty() && is_app_uri(page_uri);
  const std::string body = read_body(request);
  if (route.endpoint == BridgeEndpoint::kDelivered) {
    if (auto number = parse_delivered_receipt(body); number && from_page)
      page_->receipt(*number);
    answer_task(handler, task, AssetResponse{204, "text/plain; charset=utf-8", ""});
    return true;
  }
  auto pending = std::make_shared<PendingTask>(handler, task);
  bridge_.handle(page_uri, body, [pending](Answer answer) { pending->answer(answer); });
  return true;
}

}  // namespace corvane::cocoa
