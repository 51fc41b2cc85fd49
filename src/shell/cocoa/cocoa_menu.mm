#import "shell/cocoa/cocoa_menu.h"

#include <utility>

// The first responder's undo actions: the window and the text views answer them, but no public
// header declares them, so the Edit menu names them here.
@protocol CorvaneUndoActions
- (void)undo:(nullable id)sender;
- (void)redo:(nullable id)sender;
@end

@implementation CorvaneMenuTarget {
  std::function<void(std::string_view)> _handler;
}

- (instancetype)initWithHandler:(std::function<void(std::string_view)>)handler {
  self = [super init];
  if (self)
    _handler = std::move(handler);
  return self;
}

- (void)activateItem:(NSMenuItem*)sender {
  id represented = sender.representedObject;
  if (![represented isKindOfClass:[NSString class]])
    return;
  const char* item_id = static_cast<NSString*>(represented).UTF8String;
  if (item_id && _handler)
    _handler(item_id);
}

@end

namespace corvane::cocoa {
namespace {

// A standard entry: its title (where "%@" is the app's name), the system action, and the usual
// key equivalent with its modifiers.
struct StandardItem {
  std::string_view name;
  NSString* title;
  SEL action;
  NSString* key;
  NSEventModifierFlags modifiers;
};

const StandardItem* find_standard(std::string_view name) {
  static const NSEventModifierFlags command = NSEventModifierFlagCommand;
  static const StandardItem items[] = {
      {"about", @"About %@", @selector(orderFrontStandardAboutPanel:), @"", 0},
      {"hide", @"Hide %@", @selector(hide:), @"h", command},
      {"hide_others", @"Hide Others", @selector(hideOtherApplications:), @"h",
       command | NSEventModifierFlagOption},
      {"show_all", @"Show All", @selector(unhideAllApplications:), @"", 0},
      {"quit", @"Quit %@", @selector(terminate:), @"q", command},
      {"undo", @"Undo", @selector(undo:), @"z", command},
      {"redo", @"Redo", @selector(redo:), @"z", command | NSEventModifierFlagShift},
      {"cut", @"Cut", @selector(cut:), @"x", command},
      {"copy", @"Copy", @selector(copy:), @"c", command},
      {"paste", @"Paste", @selector(paste:), @"v", command},
      {"select_all", @"Select All", @selector(selectAll:), @"a", command},
      {"minimize", @"Minimize", @selector(performMiniaturize:), @"m", command},
      {"close_window", @"Close", @selector(performClose:), @"w", command},
  };
  for (const StandardItem& item : items) {
    if (item.name == name)
      return &item;
  }
  return nullptr;
}

NSString* ns_string(const std::string& text) {
  return [[NSString alloc] initWithBytes:text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding]
             ?: @"";
}

Status add_entries(NSMenu* menu, const std::vector<MenuEntry>& entries, NSString* app_name,
                   CorvaneMenuTarget* target) {
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        [menu addItem:[NSMenuItem separatorItem]];
        break;
      case MenuEntry::Kind::Standard: {
        const StandardItem* standard = find_standard(entry.standard);
        if (!standard)
          return Failure::of(FailureKind::kInvalid,
                             "unknown standard menu item: " + entry.standard);
        NSString* title = [standard->title stringByReplacingOccurrencesOfString:@"%@"
                                                                     withString:app_name];
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:title
                                                      action:standard->action
                                               keyEquivalent:standard->key];
        item.keyEquivalentModifierMask = standard->modifiers;
        item.enabled = entry.enabled;
        [menu addItem:item];
        break;
      }
      case MenuEntry::Kind::Item: {
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:ns_string(entry.text)
                                                      action:@selector(activateItem:)
                                               keyEquivalent:@""];
        item.target = target;
        item.representedObject = ns_string(entry.id);
        item.enabled = entry.enabled;
        [menu addItem:item];
        break;
      }
      case MenuEntry::Kind::Submenu: {
        NSMenu* submenu = [[NSMenu alloc] initWithTitle:ns_string(entry.text)];
        if (Status added = add_entries(submenu, entry.children, app_name, target); !added)
          return added;
        NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:submenu.title
                                                      action:nil
                                               keyEquivalent:@""];
        item.submenu = submenu;
        [menu addItem:item];
        break;
      }
    }
  }
  return {};
}

}  // namespace

Expected<NSMenu*> build_menu_bar(const std::vector<MenuEntry>& bar, NSString* app_name,
                                 CorvaneMenuTarget* target) {
  NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
  for (const MenuEntry& entry : bar) {
    if (entry.kind != MenuEntry::Kind::Submenu)
      return Failure::of(FailureKind::kInvalid, "a menu bar holds submenus only");
  }
  if (Status added = add_entries(menu, bar, app_name, target); !added)
    return std::move(added).error();
  return menu;
}

}  // namespace corvane::cocoa
