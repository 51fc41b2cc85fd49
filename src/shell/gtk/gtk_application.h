// The process as the desktop sees it: one application id that names the window (X11 WM_CLASS,
// Wayland app id, the desktop entry's StartupWMClass) and, where a session bus exists, keeps
// one running instance per user.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/gtk_object.h"

namespace corvane::gtk {

class DesktopApp {
 public:
  // Before gtk_init: names the process after `id` and keeps the launcher's startup tokens,
  // which GDK clears from the environment when it opens the display.
  explicit DesktopApp(std::string id);

  // After gtk_init and before any window is created: names the windows' class after the id and
  // claims the id on the session bus. True when another instance already holds
  // it; that instance has been asked to bring its window to the front and this one should end.
  // False without a session bus (the process then runs on its own) and when `unique` is false.
  bool handed_to_running_instance(bool unique);

  // The window a later start brings to the front; it also carries the application id.
  void attach(GtkWindow* window);

 private:
  std::string id_;
  std::string startup_id_;        // X11 startup notification
  std::string activation_token_;  // Wayland xdg-activation
  GObjectPtr<GtkApplication> app_;
  GtkWindow* window_ = nullptr;
};

}  // namespace corvane::gtk
