// The desktop's proxy through GIO, whose proxy modules (glib-networking's GNOME one, or
// libproxy's) read the desktop's settings and run its PAC script.
#include "environment/desktop_proxy.h"

#include <gio/gio.h>
#include <glob.h>

#include <algorithm>
#include <memory>

namespace corvane {
namespace {

// After the cancel, how long a module may take to answer it. One that honours it answers at
// once; one that does not is left to finish on its own, and its answer is dropped.
constexpr std::chrono::milliseconds kCancelGrace{500};

// Makes `context` the thread's default while it lives, so what a lookup started meanwhile
// dispatches runs there, on this thread, and nowhere else.
class ThreadDefaultContext {
 public:
  explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

// Raises its flag once `limit` has passed while its context runs. The source goes with it, so it
// can never fire later or outlive the flag.
class Timer {
 public:
  Timer(GMainContext* context, std::chrono::milliseconds limit)
      : source_(g_timeout_source_new(static_cast<guint>(
            std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, G_MAXUINT)))) {
    g_source_set_callback(source_, on_time_up, &up_, nullptr);
    g_source_attach(source_, context);
  }
  ~Timer() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool up() const { return up_; }

 private:
  static gboolean on_time_up(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
  }

  GSource* source_;
  bool up_ = false;
};

// One lookup's answer. GIO's callback owns a share of it, so the answer has somewhere to go
// however late it comes.
struct Lookup {
  bool done = false;
  std::vector<std::string> proxies;
};

void on_lookup_done(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Lookup>> share(static_cast<std::shared_ptr<Lookup>*>(data));
  g_autoptr(GError) error = nullptr;
  g_auto(GStrv) proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
  for (gchar** proxy = proxies; proxy && *proxy; ++proxy)
    (*share)->proxies.emplace_back(*proxy);
  (*share)->done = true;
}

// Runs `context` until the lookup is done or `limit` has passed; true when it is done.
bool wait_for(const Lookup& lookup, GMainContext* context, std::chrono::milliseconds limit) {
  const Timer timer(context, limit);
  while (!lookup.done && !timer.up())
    g_main_context_iteration(context, TRUE);
  return lookup.done;
}

bool has_key_of_type(GSettingsSchema* schema, const char* name, const char* type) {
  if (!g_settings_schema_has_key(schema, name))
    return false;
  g_autoptr(GSettingsSchemaKey) key = g_settings_schema_get_key(schema, name);
  return g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE(type));
}

class GioProxyResolver : public ProxyResolver {
 public:
  explicit GioProxyResolver(std::chrono::milliseconds limit) : limit_(limit) {}

  std::vector<std::string> proxies_for(const std::string& url) override;
  std::vector<std::string> ignored_hosts() override;
  std::string pac_url() override;
  std::string pac_obstacle() override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::vector<std::string> GioProxyResolver::proxies_for(const std::string& url) {
  // Fetched before our context is pushed: the default resolver lives as long as the process, and
  // what it watches must not be tied to a context that is about to go.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  g_autoptr(GMainContext) context = g_main_context_new();
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  auto lookup = std::make_shared<Lookup>();
  {
    const ThreadDefaultContext thread_default(context);
    g_proxy_resolver_lookup_async(resolver, url.c_str(), cancellable, on_lookup_done,
                                  new std::shared_ptr<Lookup>(lookup));
    if (!wait_for(*lookup, context, limit_)) {
      g_cancellable_cancel(cancellable);
      wait_for(*lookup, context, kCancelGrace);
    }
  }
  if (!lookup->done)
    return {};
  return std::move(lookup->proxies);
}

std::vector<std::string> GioProxyResolver::ignored_hosts() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source)
    return {};
  g_autoptr(GSettingsSchema) schema =
      g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  // GSettings aborts the process on a schema or key that is not installed, so both are checked.
  if (!schema || !has_key_of_type(schema, "mode", "s") ||
      !has_key_of_type(schema, "ignore-hosts", "as"))
    return {};
  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
  g_autofree gchar* mode = g_settings_get_string(settings, "mode");
  if (g_strcmp0(mode, "none") == 0)
    return {};
  g_auto(GStrv) hosts = g_settings_get_strv(settings, "ignore-hosts");
  std::vector<std::string> ignored;
  for (gchar** host = hosts; host && *host; ++host)
    ignored.emplace_back(*host);
  return ignored;
}

std::string GioProxyResolver::pac_url() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source)
    return "";
  g_autoptr(GSettingsSchema) schema =
      g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (!schema || !has_key_of_type(schema, "mode", "s") ||
      !has_key_of_type(schema, "autoconfig-url", "s"))
    return "";
  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
  g_autofree gchar* mode = g_settings_get_string(settings, "mode");
  if (g_strcmp0(mode, "auto") != 0)
    return "";
  g_autofree gchar* url = g_settings_get_string(settings, "autoconfig-url");
  return url ? url : "";
}

std::string GioProxyResolver::pac_obstacle() {
  // GNOME's module asks its PAC helper (glib-pacrunner) over the session bus.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (g_strcmp0(G_OBJECT_TYPE_NAME(resolver), "GProxyResolverGnome") == 0) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    g_autofree gchar* bus = runtime ? g_build_filename(runtime, "bus", nullptr) : nullptr;
    if ((!address || !*address) && !(bus && g_file_test(bus, G_FILE_TEST_EXISTS)))
      return "there is no session bus for GNOME's PAC helper";
  }
  // Either way libproxy runs the script, with a runner module of its own.
  for (const char* pattern : {"/usr/lib/*/libproxy/*/modules/pacrunner_*.so",
                              "/usr/lib/libproxy/*/modules/pacrunner_*.so"}) {
    glob_t found{};
    const bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    if (any)
      return "";
  }
  return "no PAC runner is installed; libproxy1-plugin-webkit is one";
}

std::unique_ptr<ProxyResolver> platform_proxy_resolver(std::chrono::milliseconds limit) {
  return std::make_unique<GioProxyResolver>(limit);
}

}  // namespace corvane
