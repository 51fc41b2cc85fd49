// The menu bar from the setup hook's MenuEntry list.
#pragma once

#import <AppKit/AppKit.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "shell/shell.h"

NS_ASSUME_NONNULL_BEGIN

// The target of the app's own items: it hands the item's id to the menu-event handler. Menu
// items hold their target weakly, so whoever builds the bar keeps this.
@interface CorvaneMenuTarget : NSObject
- (instancetype)initWithHandler:(std::function<void(std::string_view)>)handler;
- (void)activateItem:(NSMenuItem*)sender;
@end

namespace corvane::cocoa {

// The bar as an NSMenu: one item with a submenu per top-level entry, standard entries on the
// system's own actions; a failure (kInvalid) names an entry this does not know.
Expected<NSMenu*> build_menu_bar(const std::vector<MenuEntry>& bar, NSString* app_name,
                                 CorvaneMenuTarget* target);

}  // namespace corvane::cocoa

NS_ASSUME_NONNULL_END
