#include "shell/gtk/gtk_application.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace corvane::gtk {
namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value && g_utf8_validate(value, -1, nullptr) ? value : "";
}

// Where GLib looks for the session bus: its address, the runtime directory's socket, or a bus
// that dbus-launch starts. With none of them GLib would spend tens of milliseconds failing to
// spawn dbus-launch before running the application on its own anyway.
bool session_bus_reachable() {
  if (!environment_value("DBUS_SESSION_BUS_ADDRESS").empty())
    return true;
  std::unique_ptr<gchar, decltype(&g_free)> socket(
      g_build_filename(g_get_user_runtime_dir(), "bus", nullptr), g_free);
  if (g_file_test(socket.get(), G_FILE_TEST_EXISTS))
    return true;
  std::unique_ptr<gchar, decltype(&g_free)> launcher(g_find_program_in_path("dbus-launch"), g_free);
  return launcher != nullptr;
}

}  // namespace

DesktopApp::DesktopApp(std::string id)
    : id_(std::move(id)),
      startup_id_(environment_value("DESKTOP_STARTUP_ID")),
      activation_token_(environment_value("XDG_ACTIVATION_TOKEN")) {
  // Wayland's app id and the first part of X11's WM_CLASS.
  g_set_prgname(id_.c_str());
}

bool DesktopApp::handed_to_running_instance(bool unique) {
  // The second part of X11's WM_CLASS, which each window copies when it is created. GDK's
  // start-up sets the capitalised program name; the id itself lets a desktop that matches either
  // part against StartupWMClass find the launcher.
  gdk_set_program_class(id_.c_str());
  if (!g_application_id_is_valid(id_.c_str()) || !session_bus_reachable())
    return false;
  app_ = adopt(gtk_application_new(
      id_.c_str(), unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     if (GtkWindow* window = static_cast<DesktopApp*>(self)->window_)
                       gtk_window_present(window);
                   }),
                   this);
  // Without a session bus GLib registers the application as a lone instance; a failure to
  // claim the name is no reason not to start either.
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr))
    return false;
  if (!g_application_get_is_remote(G_APPLICATION(app_.get())))
    return false;

  // The running instance's Activate, carrying this launch's tokens so that its window may take
  // the focus; called synchronously because this process ends right after.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
  const char* path = g_application_get_dbus_object_path(G_APPLICATION(app_.get()));
  if (!bus || !path)
    return true;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (!startup_id_.empty())
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(startup_id_.c_str()));
  if (!activation_token_.empty())
    g_variant_builder_add(&platform_data, "{sv}", "activation-token",
                          g_variant_new_string(activation_token_.c_str()));
  // Whether or not it answers, the other instance holds the name: this one does not open a
  // second window.
  if (GVariant* reply =
          g_dbus_connection_call_sync(bus, id_.c_str(), path, "org.freedesktop.Application",
                                      "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr))
    g_variant_unref(reply);
  return true;
}

void DesktopApp::attach(GtkWindow* window) {
  window_ = window;
  if (app_)
    gtk_window_set_application(window, app_.get());
}

}  // namespace corvane::gtk
