/* The floor for bench/cold_start: the app's stack (GTK 3, an ephemeral WebKitGTK 4.1 context, the
   corvane:// scheme, software rendering, an 820 x 720 window) showing a one-line page and nothing
   else. cold_start compiles it with the system's C compiler; it is not part of the app. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><title>Corvane</title><p>Corvane setup wizard</p>\n";

static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, (gint64)strlen(kPage));
  webkit_uri_scheme_response_set_content_type(answer, "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(answer, 200, NULL);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

int main(void) {
  g_set_prgname("corvane-bare");
  if (!gtk_init_check(NULL, NULL))
    return 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  if (g_getenv("BARE_SANDBOX"))
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "corvane", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "corvane");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "corvane://app/index.html");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 820, 720);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
