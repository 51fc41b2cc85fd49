// The GTK 3 + WebKitGTK 4.1 backend of the shell: one window, one web view on the embedded page.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/bridge.h"
#include "shell/crash_recovery.h"
#include "shell/gtk/gtk_application.h"
#include "shell/gtk/gtk_automation.h"
#include "shell/gtk/gtk_bridge.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_navigation.h"
#include "shell/gtk/gtk_object.h"
#include "shell/gtk/gtk_scheme.h"
#include "shell/link_policy.h"
#include "shell/shell.h"
#include "shell/shell_failure.h"
#include "shell/url_opener.h"
#include "support/environ.h"

namespace corvane {
namespace {

constexpr const char* kFolderPickerTitle = "Choose project folder";
constexpr const char* kInstallFilePickerTitle = "Install cvn from a file";

// The mark at the sizes window managers draw it: a large image here costs a decode and a
// megabyte-sized icon property before the window can show.
constexpr const char* kWindowIcons[] = {
    "/assets/window-icon-16.png",
    "/assets/window-icon-32.png",
    "/assets/window-icon-48.png",
    "/assets/window-icon-64.png",
};

GdkPixbuf* decode_png(const AssetTable& assets, const char* path) {
  AssetResponse png = assets.serve(path);
  if (png.status != 200)
    return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.body.data()),
                                        png.body.size(), nullptr);
  loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf)
    g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The page's mark doubles as the window icon, so the task bar shows the product too.
void set_window_icons(GtkWindow* window, const AssetTable& assets) {
  GList* icons = nullptr;
  for (const char* path : kWindowIcons) {
    if (GdkPixbuf* pixbuf = decode_png(assets, path))
      icons = g_list_append(icons, pixbuf);
  }
  if (icons)
    gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

class GtkShell final : public Shell, public ShellOps, public AppHandle {
 public:
  GtkShell(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options)
      : context_(context), hooks_(hooks), options_(options) {}

  Status run() override;
  int stopped_by_signal() const override { return stop_signal_; }

  // ShellOps
  Status open_url(const std::string& url) override { return opener_.open_url(url); }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    gtk::pick_folder(GTK_WINDOW(window_), kFolderPickerTitle, std::move(done));
  }
  void pick_install_file(std::function<void(std::optional<std::string>)> done) override {
    gtk::pick_install_file(GTK_WINDOW(window_), kInstallFilePickerTitle, std::move(done));
  }
  Status write_clipboard(const std::string& text) override {
    GtkClipboard* clipboard = gtk_widget_get_clipboard(window_, GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
      return shell_failure(ShellProblem::kNoClipboard);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);  // the text stays after the window closes
    return Status();
  }
  void close_window() override;
  std::string window_title() override;
  WindowSize window_size() override;
  UpdateService* updater() override { return nullptr; }

  // AppHandle
  Status set_application_menu(const std::vector<MenuEntry>&) override {
    return start_failure(StartProblem::kNoMenuBar);
  }

 private:
  WebKitWebView* create_view(WebKitWebContext* web_context);
  static void on_page_stopped(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer self);
  void give_up_on_page();
  void watch_stop_signals();
  static gboolean on_close_requested(GtkWidget* window, GdkEvent* event, gpointer self);

  const AppContext& context_;
  const ShellHooks& hooks_;
  ShellOptions options_;
  UrlOpener opener_;
  std::optional<gtk::DesktopApp> desktop_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gtk::GObjectPtr<WebKitWebContext> web_context_;
  std::function<void(const std::string&)> open_external_;
  std::unique_ptr<Bridge> bridge_;
  std::optional<gtk::BridgeRequests> bridge_requests_;
  std::string entry_uri_;
  ReloadLimiter reloads_;
  struct StopSource {
    GtkShell* shell;
    int signal;
  };
  StopSource stop_sources_[3] = {{this, SIGINT}, {this, SIGTERM}, {this, SIGHUP}};
  int stop_signal_ = 0;
  GtkWidget* close_question_ = nullptr;  // while it is open
};

gboolean GtkShell::on_close_requested(GtkWidget* window, GdkEvent*, gpointer data) {
  // The window manager's close (its button, Alt+F4). The page's own Close and the stop signals
  // destroy the window without asking.
  auto* self = static_cast<GtkShell*>(data);
  if (!self->hooks_.commands->install_running())
    return FALSE;
  if (self->close_question_) {
    gtk_window_present(GTK_WINDOW(self->close_question_));
    return TRUE;
  }
  self->close_question_ =
      gtk::ask_stop_install(GTK_WINDOW(window), self->context_.config.product_name,
                            [window] { gtk_widget_destroy(window); });
  g_signal_connect(self->close_question_, "destroy", G_CALLBACK(gtk_widget_destroyed),
                   &self->close_question_);
  return TRUE;
}

void GtkShell::watch_stop_signals() {
  // The main loop's own signal source: the window closes as if the user had closed it, and the
  // application then ends what runs and exits with the signal's status.
  for (StopSource& source : stop_sources_) {
    g_unix_signal_add(
        source.signal,
        +[](gpointer data) -> gboolean {
          auto* stop = static_cast<StopSource*>(data);
          if (stop->shell->stop_signal_)
            return G_SOURCE_CONTINUE;  // already closing
          stop->shell->stop_signal_ = stop->signal;
          if (stop->shell->window_)
            gtk_widget_destroy(stop->shell->window_);
          else
            gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        &source);
  }
}

void GtkShell::on_page_stopped(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  // Ended on purpose (the window is going away): nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
    return;
  // A crash or the memory limit leaves a stale picture with nothing behind it: a fresh page is
  // the only way back, as long as it does not die again straight away.
  if (self->reloads_.allow(ReloadLimiter::Clock::now())) {
    webkit_web_view_load_uri(view, self->entry_uri_.c_str());
    return;
  }
  self->give_up_on_page();
}

void GtkShell::give_up_on_page() {
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", kPageStoppedMessage);
  gtk_window_set_title(GTK_WINDOW(box), context_.config.product_name.c_str());
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window_);
  gtk_widget_show(box);
}

WebKitWebView* GtkShell::create_view(WebKitWebContext* web_context) {
  WebKitSettings* settings = webkit_settings_new();
  const WindowConfig& window = context_.config.window;
  webkit_settings_set_enable_developer_extras(settings, window.devtools ? TRUE : FALSE);
  // Software rendering: less memory in the web process, and no blank windows on GPU drivers
  // that WebKitGTK does not get along with.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "settings", settings, "is-controlled-by-automation",
                                            options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  return view;
}

Status GtkShell::run() {
  if (!hooks_.commands)
    return start_failure(StartProblem::kNoCommandHandler);
  // GTK is not given argv (the app takes no GTK options); the application id names the program.
  desktop_.emplace(context_.config.identifier);
  if (!gtk_init_check(nullptr, nullptr))
    return start_failure(StartProblem::kNoDisplay);
  watch_stop_signals();
  g_set_application_name(context_.config.product_name.c_str());
  // A second start shows the running window instead; a WebDriver session owns its own window.
  if (desktop_->handed_to_running_instance(!options_.automation))
    return Status();

  // Ephemeral: nothing (cache, storage, cookies) is written under HOME.
  web_context_ = gtk::adopt(webkit_web_context_new_ephemeral());
  // The web process runs in a bubblewrap sandbox: measured free here, and a page bug cannot
  // reach the user's files.
  webkit_web_context_set_sandbox_enabled(web_context_.get(), TRUE);
  // Requests reach the bridge only once it exists, and the page is asked for after that.
  gtk::register_app_scheme(web_context_.get(), context_.assets,
                           [this](WebKitURISchemeRequest* request) {
                             return bridge_requests_ && bridge_requests_->handle(request);
                           });
  view_ = create_view(web_context_.get());
  if (options_.automation) {
    gtk::enable_automation(web_context_.get(), view_, context_.config.product_name,
                           context_.config.version);
  }

  const WindowConfig& config = context_.config.window;
  auto page = std::make_shared<gtk::GtkPage>(view_);
  bridge_ = std::make_unique<Bridge>(*hooks_.commands, *this, PageChannel::create(page));
  bridge_requests_.emplace(view_, *bridge_, std::move(page));
  // A clicked link has nobody to answer: a refused or failed open leaves the page as it is.
  open_external_ = [this](const std::string& url) { static_cast<void>(opener_.open_url(url)); };
  gtk::connect_navigation_policy(view_, open_external_);
  gtk::connect_script_dialogs(view_, context_.config.product_name);

  // The web process starts at the first load: ask for the page before building the window, so
  // it starts while the window and its icon are made.
  entry_uri_ = std::string(kAppOrigin) + config.entry_page;
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_stopped), this);
  webkit_web_view_load_uri(view_, entry_uri_.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  desktop_->attach(GTK_WINDOW(window_));
  gtk_widget_set_name(window_, config.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable ? TRUE : FALSE);
  set_window_icons(GTK_WINDOW(window_), context_.assets);
  if (config.centered)
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_close_requested), this);
  // window.close() in the page, or a WebDriver "close window".
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  if (hooks_.setup) {
    if (Status set_up = hooks_.setup(*this); !set_up)
      return set_up;
  }
  gtk_main();
  return Status();
}

void GtkShell::close_window() {
  // Not from inside the view's own request handler: the view goes away with its window.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer window) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_), g_object_unref);
}

std::string GtkShell::window_title() {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title ? title : "";
}

WindowSize GtkShell::window_size() {
  // The view fills the window, so its allocation is the inner size in logical pixels.
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  if (width <= 1 || height <= 1)
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return WindowSize{width, height};
}

}  // namespace

bool shell_supports_automation() {
  return gtk::automation_compiled_in();
}

void prepare_shell_process(const ShellOptions& options) {
  // These open a remote inspector on a port even in a release build; only a WebDriver session
  // (which sets WEBKIT_INSPECTOR_SERVER to reach the app) may keep it.
  if (!(gtk::automation_compiled_in() && options.automation)) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Before GTK and WebKit read them; the web process inherits them. A value already set is kept.
  for (const ShellSetting& setting : kShellSettings)
    setenv(setting.name, setting.value, 0);
}

std::unique_ptr<Shell> create_shell(const AppContext& context, const ShellHooks& hooks,
                                    const ShellOptions& options) {
  return std::make_unique<GtkShell>(context, hooks, options);
}

}  // namespace corvane
