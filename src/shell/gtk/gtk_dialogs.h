// Native dialogs: the pickers, the page's alert/confirm as GTK message dialogs, and the question
// before closing during an install.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace corvane::gtk {

// Non-blocking; `done` gets the chosen folder's absolute path, or nothing when cancelled. When
// the dialog is destroyed without an answer (its window closed), `done` is dropped uncalled.
void pick_folder(GtkWindow* parent, const std::string& title,
                 std::function<void(std::optional<std::string>)> done);

// The same for the file to install the CLI from: a .tar.gz or .whl file, or (through the dialog's
// "Use Folder" button) a source folder.
void pick_install_file(GtkWindow* parent, const std::string& title,
                       std::function<void(std::optional<std::string>)> done);

// Shows the page's alert() and confirm() as message dialogs titled `title` (a string that must
// outlive the view). Under WebDriver, WebKit keeps them so the driver can read and accept them.
void connect_script_dialogs(WebKitWebView* view, const std::string& title);

// Asks whether to stop the running install and quit, modal to `parent`, titled `title`. "Keep
// installing" is the default; `stop` runs only when the user answers "Stop and quit", after the
// question is gone. Non-blocking; answers the question's dialog.
GtkWidget* ask_stop_install(GtkWindow* parent, const std::string& title,
                            std::function<void()> stop);

}  // namespace corvane::gtk
