// Prints what the desktop's resolver answers for one URL, so tests can ask GIO in a fresh
// process each time (its modules and settings are cached per process):
//
//   corvane-desktop-proxy-probe [--limit-ms N] [--silent-resolver] URL
//
// Lines: "module NAME" (GIO's resolver), "proxy P" for each proxy, "ignore H" for each ignored
// host, then "set NAME=VALUE" for each variable a child would get from this environment and
// "note TEXT" for the line the install's log would get.
// --silent-resolver puts first a resolver that answers only when cancelled, and then prints
// "cancelled": a PAC script that never ends, without one.
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "environment/desktop_proxy.h"

G_DECLARE_FINAL_TYPE(CorvaneSilentResolver, corvane_silent_resolver, CORVANE, SILENT_RESOLVER,
                     GObject)

struct _CorvaneSilentResolver {
  GObject parent_instance;
};

static void corvane_silent_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_TYPE_WITH_CODE(CorvaneSilentResolver, corvane_silent_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER,
                                              corvane_silent_resolver_iface_init))

static void corvane_silent_resolver_class_init(CorvaneSilentResolverClass*) {}
static void corvane_silent_resolver_init(CorvaneSilentResolver*) {}

namespace {

gboolean is_supported(GProxyResolver*) {
  return TRUE;
}

gchar** lookup(GProxyResolver*, const gchar*, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "asynchronous only");
  return nullptr;
}

// Said aloud, so a test sees that a lookup given up was also told to stop.
void on_cancelled(GCancellable*, gpointer task) {
  std::printf("cancelled\n");
  g_task_return_error_if_cancelled(G_TASK(task));
}

// The task is held by the cancel handler, which is dropped with the cancellable.
void lookup_async(GProxyResolver* resolver, const gchar*, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(resolver, cancellable, callback, data);
  if (!cancellable) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "needs a cancellable");
    g_object_unref(task);
    return;
  }
  g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), task, g_object_unref);
}

gchar** lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void corvane_silent_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = is_supported;
  iface->lookup = lookup;
  iface->lookup_async = lookup_async;
  iface->lookup_finish = lookup_finish;
}

namespace {

void put_silent_resolver_first() {
  g_io_extension_point_register(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
  g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME,
                                 corvane_silent_resolver_get_type(), "corvane-silent", 1000);
}

int usage() {
  std::fputs("usage: corvane-desktop-proxy-probe [--limit-ms N] [--silent-resolver] URL\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::milliseconds limit = corvane::kProxyLookupLimit;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--limit-ms") == 0 && i + 1 < argc)
      limit = std::chrono::milliseconds(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--silent-resolver") == 0)
      put_silent_resolver_first();
    else if (!url && argv[i][0] != '-')
      url = argv[i];
    else
      return usage();
  }
  if (!url)
    return usage();

  std::printf("module %s\n", G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()));
  const auto resolver = corvane::platform_proxy_resolver(limit);
  for (const auto& proxy : resolver->proxies_for(url))
    std::printf("proxy %s\n", proxy.c_str());
  for (const auto& host : resolver->ignored_hosts())
    std::printf("ignore %s\n", host.c_str());
  const corvane::DesktopProxy desktop =
      corvane::desktop_proxy(corvane::EnvBlock::current(), url, *resolver);
  for (const auto& [name, value] : desktop.variables)
    std::printf("set %s=%s\n", name.c_str(), value.c_str());
  if (!desktop.note.empty())
    std::printf("note %s\n", desktop.note.c_str());
  return 0;
}
