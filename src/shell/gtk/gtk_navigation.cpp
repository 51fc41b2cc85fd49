/*
 * Decides what the view may load. Link clicks, other navigations and new-window requests are
 * turned into a NavigationRequest, judged by decide_navigation, and then allowed, dropped or
 * passed to the external opener. Responses are judged only by whether the view can display their
 * type, and the context menu is suppressed.
 */
#include "shell/gtk/gtk_navigation.h"

#include "shell/link_policy.h"

namespace corvane::gtk {
namespace {

using OpenExternal = std::function<void(const std::string&)>;

// A missing address becomes an empty string, so the policy still gives a verdict. Ctrl and Shift
// are passed separately: a Ctrl+Shift click sets both flags.
gboolean decide_navigation_action(WebKitNavigationPolicyDecision* decision, NavigationKind kind,
                                  const OpenExternal& open_external) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Ctrl is the new-window modifier on the desktops GTK serves.
  NavigationRequest navigation{
      kind, uri ? uri : "", webkit_navigation_action_get_mouse_button(action),
      (modifiers & GDK_CONTROL_MASK) != 0, (modifiers & GDK_SHIFT_MASK) != 0};
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  switch (decide_navigation(navigation)) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(policy);
      break;
    case NavigationDecision::OpenExternally:
      // The view's own load is cancelled first, so the page stays in place while the address opens
      // elsewhere.
      webkit_policy_decision_ignore(policy);
      open_external(navigation.uri);
      break;
    case NavigationDecision::Ignore:
      webkit_policy_decision_ignore(policy);
      break;
  }
  // TRUE tells WebKit the decision has been made, so its default handling must not run as well.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& open_external = *static_cast<const OpenExternal*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                      NavigationKind::Navigation, open_external);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                                      NavigationKind::NewWindow, open_external);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the view cannot show would become a download; the wizard has none.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // FALSE hands the decision back to WebKit's default, which lets a displayable response load.
      return FALSE;
    default:
      return FALSE;
  }
}

// No context menu: it offers reload, back/forward and "Inspect Element".
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

}  // namespace

// The signal data is the address of open_external, with no copy made, and it is read on each
// decision.
void connect_navigation_policy(WebKitWebView* view, const OpenExternal& open_external) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<OpenExternal*>(&open_external));
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvane::gtk
