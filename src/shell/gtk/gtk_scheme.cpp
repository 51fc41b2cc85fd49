/*
 * Answers WebKit's requests on the app's scheme: a foreign host gets a 404, then the route may
 * claim the request, and what it leaves is served from the asset table. Each path that answers
 * here ends in answer_request, which a route can also call later.
 */
#include "shell/gtk/gtk_scheme.h"

#include <string>

#include "shell/gtk/gtk_object.h"
#include "shell/link_policy.h"

namespace corvane::gtk {
namespace {

// Lives on the heap as the registration's user data; it owns the route but only borrows the
// assets.
struct Scheme {
  const AssetTable& assets;
  SchemeRoute route;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const Scheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Any host but the app's own, e.g. corvane://other/, has nothing.
  if (!uri || !(is_app_uri(uri) || std::string_view(uri) == kAppOrigin)) {
    answer_request(request, AssetResponse{404, "text/plain; charset=utf-8", "Not found"});
    return;
  }
  // An empty route is skipped, since calling it would throw. After true the request must not be
  // answered here, even if its answer is still to come.
  if (scheme->route && scheme->route(request))
    return;
  answer_request(request, scheme->assets.serve(path ? path : "/"));
}

}  // namespace

void answer_request(WebKitURISchemeRequest* request, AssetResponse response) {
  // The body moves to the heap and the bytes point into it without a copy; the free function
  // deletes it once the last reference to the bytes is dropped, which may be after this function
  // returns.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream holds its own reference, so the data outlasts this one.
  g_bytes_unref(bytes);
  auto answer = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  // The page's fetch() sees headers only when they are given as such.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  if (!response.content_security_policy.empty())
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 response.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  // A missing file is an HTTP answer, not a load failure: the page sees a 404 like any server's.
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, SchemeRoute route) {
  // WebKit deletes the Scheme through the last argument when it drops the registration.
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request,
                                         new Scheme{assets, std::move(route)},
                                         [](gpointer data) { delete static_cast<Scheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes WebKit treat the page as a secure origin, like one loaded over HTTPS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

}  // namespace corvane::gtk
