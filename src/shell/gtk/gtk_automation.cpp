/*
 * Lets a WebDriver session use the app's existing view when CORVANE_AUTOMATION is defined;
 * otherwise enabling does nothing. Enabling allows automation on the context and waits for a
 * session to start, at which point the session is told the app's name and version and given a
 * handler that returns the view. Both handlers share one AutomationTarget.
 */
#include "shell/gtk/gtk_automation.h"

#include <cstdio>

namespace corvane::gtk {

#if defined(CORVANE_AUTOMATION)
namespace {

struct AutomationTarget {
  WebKitWebView* view;
  std::string name;
  int major = 0, minor = 0, micro = 0;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the existing window; the app never opens a second one.
  return static_cast<AutomationTarget*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(target->major),
                                      static_cast<guint64>(target->minor),
                                      static_cast<guint64>(target->micro));
  webkit_automation_session_set_application_info(session, info);
  // The session keeps its own reference to the info, so ours is released here.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), target);
}

}  // namespace

bool automation_compiled_in() {
  return true;
}

void enable_automation(WebKitWebContext* context, WebKitWebView* view, const std::string& name,
                       const std::string& version) {
  auto* target = new AutomationTarget{view, name};
  // Parts that the version text lacks stay zero: "2.5" gives 2, 5, 0.
  std::sscanf(version.c_str(), "%d.%d.%d", &target->major, &target->minor, &target->micro);
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The signal connection owns the target and deletes it when the handler goes away.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), target,
      [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); },
      GConnectFlags{});
}

#else

bool automation_compiled_in() {
  return false;
}

void enable_automation(WebKitWebContext*, WebKitWebView*, const std::string&, const std::string&) {}

#endif

}  // namespace corvane::gtk
