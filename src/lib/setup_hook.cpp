/*
 * Describes the application menu as a tree of entries and ties its update item to the update
 * service. The setup hook installs the tree and then starts a background check; a later click
 * comes back as an item id, which the handler turns into a check the user asked for. Builder and
 * handler share kCheckUpdatesItem, so the id in the tree is the one the handler recognises.
 */
#include "lib/setup_hook.h"

#include <vector>

#include "support/platform.h"

namespace corvane {
namespace {

MenuEntry standard(const char* name) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::Standard;
  entry.standard = name;
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::Separator;
  return entry;
}

MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::Submenu;
  entry.text = std::move(title);
  entry.children = std::move(children);
  return entry;
}

std::vector<MenuEntry> application_menu_bar(const std::string& product_name) {
  // The one entry given an id, which is what handle_menu_event matches; `kind` keeps MenuEntry's
  // default.
  MenuEntry check_updates;
  check_updates.id = std::string(kCheckUpdatesItem);
  check_updates.text = "Check for Updates\u2026";
  return {
      submenu(product_name,
              {standard("about"), check_updates, separator(), standard("hide"),
               standard("hide_others"), standard("show_all"), separator(), standard("quit")}),
      submenu("Edit", {standard("undo"), standard("redo"), separator(), standard("cut"),
                       standard("copy"), standard("paste"), standard("select_all")}),
      submenu("Window", {standard("minimize"), standard("close_window")}),
  };
}

}  // namespace

Status run_setup_hook(AppHandle& app) {
  // Without an application menu there is no update framework either.
  if (!has_application_menu())
    return Status();
  // A menu failure returns here, before the background check is started.
  if (Status menu = app.set_application_menu(application_menu_bar("Corvane")); !menu)
    return menu;
  // A null updater is no failure: the hook still answers success.
  if (UpdateService* updater = app.updater())
    updater->check_in_background();
  return Status();
}

void handle_menu_event(AppHandle& app, std::string_view item_id) {
  if (item_id != kCheckUpdatesItem)
    return;
  if (UpdateService* updater = app.updater())
    updater->check_for_updates();
}

}  // namespace corvane
