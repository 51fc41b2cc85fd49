/*
 * Builds GTK dialogs that return to the main loop at once and deliver their answer later through
 * the "response" signal. The pickers and the stop question keep their callback on the heap, owned
 * by the signal connection, so it is freed with the dialog whether or not it ran. The page's own
 * boxes instead hold a reference on WebKit's script dialog, which keeps the page waiting until the
 * box is destroyed. The response handlers destroy their dialog themselves, since GTK leaves it
 * open.
 */
#include "shell/gtk/gtk_dialogs.h"

#include "shell/close_question.h"

namespace corvane::gtk {
namespace {

using FolderDone = std::function<void(std::optional<std::string>)>;

// A response of the install-file picker: use the selected or the open folder itself.
constexpr gint kUseFolderResponse = 1;

// Serves both pickers. Cancel, Escape and the close button leave `folder` empty, which is how the
// callback learns that nothing was chosen.
void on_folder_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<FolderDone*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT || response == kUseFolderResponse) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  // "Use Folder" with a file selected falls back to the folder on show: /home/a/x.whl gives
  // /home/a, while a selected folder /home/a/src is kept as it is.
  if (response == kUseFolderResponse &&
      (!folder || !g_file_test(folder->c_str(), G_FILE_TEST_IS_DIR))) {
    folder.reset();
    if (gchar* name = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  // Emptied before the call, so a second response arriving while the callback runs finds nothing
  // to call.
  if (*done) {
    auto callback = std::move(*done);
    *done = nullptr;
    callback(std::move(folder));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The answer has to be recorded before the destroy, which runs on_message_destroyed and lets the
// page continue. Any response but OK counts as a refusal; an alert has no answer to record.
void on_message_response(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also reached when the window goes away with the box still open: the page is let go either way.
void on_message_destroyed(GtkWidget*, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  // Closing resumes the page's script; the unref comes last because it gives up the reference
  // on_script_dialog took.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

// What both pickers share: one local item, starting among the user's folders rather than on
// the list of recent files, modal to the window; `done` gets the answer.
void show_picker(GtkWidget* dialog, FolderDone done) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_folder_response), new FolderDone(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<FolderDone*>(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
}

// Takes the callback out and removes the question first, because `stop` may destroy the parent
// window.
void on_stop_install_response(GtkDialog* box, gint response, gpointer data) {
  auto stop = std::move(*static_cast<std::function<void()>*>(data));
  gtk_widget_destroy(GTK_WIDGET(box));
  if (response == GTK_RESPONSE_ACCEPT)
    stop();
}

// FALSE leaves the dialog to WebKit's own handling, as for prompt(); TRUE says it is handled here.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_web_view_is_controlled_by_automation(view))
    return FALSE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
    return FALSE;
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The page's text goes through "%s" so that a percent sign in it is not read as a format. A view
  // outside any window gets a box without a parent.
  GtkWidget* box = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), static_cast<const std::string*>(data)->c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Without this reference WebKit would close the dialog when the handler returns, and confirm()
  // would end before the user had answered.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_message_response), dialog);
  g_signal_connect(box, "destroy", G_CALLBACK(on_message_destroyed), dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, FolderDone done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  show_picker(dialog, std::move(done));
}

void pick_install_file(GtkWindow* parent, const std::string& title, FolderDone done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      "Use _Folder", kUseFolderResponse, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* packages = gtk_file_filter_new();
  gtk_file_filter_set_name(packages, "CLI source archive or wheel (.tar.gz, .whl)");
  gtk_file_filter_add_pattern(packages, "*.tar.gz");
  gtk_file_filter_add_pattern(packages, "*.whl");
  // The chooser takes the filter's reference.
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), packages);
  show_picker(dialog, std::move(done));
}

void connect_script_dialogs(WebKitWebView* view, const std::string& title) {
  // Passes the string's address, not a copy; on_script_dialog reads it at each dialog.
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog),
                   const_cast<std::string*>(&title));
}

// The returned box belongs to GTK and is gone after the answer, so a caller that keeps the pointer
// must clear it on "destroy".
GtkWidget* ask_stop_install(GtkWindow* parent, const std::string& title,
                            std::function<void()> stop) {
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kStopInstallQuestion);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // The safe answer last, where GTK puts a dialog's default; Enter and Escape both keep going.
  gtk_dialog_add_button(GTK_DIALOG(box), kStopAndQuitAnswer, GTK_RESPONSE_ACCEPT);
  GtkWidget* keep =
      gtk_dialog_add_button(GTK_DIALOG(box), kKeepInstallingAnswer, GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(keep);
  g_signal_connect_data(
      box, "response", G_CALLBACK(on_stop_install_response),
      new std::function<void()>(std::move(stop)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
  gtk_window_present(GTK_WINDOW(box));
  return box;
}

}  // namespace corvane::gtk
