// AppKit, the part the shell uses, written from Apple's documentation. A page named in a
// comment is under https://developer.apple.com/documentation/ (see README.md). What macOS 12
// deprecates is declared deprecated, so a use of it fails the check.
#pragma once

#include <Foundation/Foundation.h>

// Down to the matching END, a plain object pointer counts as nonnull, so each one that may be nil
// has to say so. The headers are included before this line because clang refuses an #include
// inside such a region.
NS_ASSUME_NONNULL_BEGIN

@class NSMenu, NSMenuItem, NSWindow, NSView, NSButton, NSGraphicsContext, NSApplication, UTType;

// appkit/nsmodalresponse
typedef NSInteger NSModalResponse;
// The enum has no name and a fixed type, so its constants convert to NSModalResponse, a plain
// integer, and compare with a handler's result without a cast.
enum : NSModalResponse {
  NSModalResponseCancel = 0,         // appkit/nsmodalresponsecancel
  NSModalResponseOK = 1,             // appkit/nsmodalresponseok
  // Alert buttons are numbered from 1000 in the order they were added, so a third would return
  // 1002. Changing the order of the -addButtonWithTitle: calls changes what each code means. The
  // Cancel and OK values above belong to panels and do not match these.
  NSAlertFirstButtonReturn = 1000,   // appkit/nsalertfirstbuttonreturn
  NSAlertSecondButtonReturn = 1001,  // appkit/nsalertsecondbuttonreturn
};

// appkit/nsevent/modifierflags-swift.struct
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
  // Each modifier is one bit, so they combine with | and are tested with &. Shift with Command is
  // 131072 + 1048576 = 1179648.
  NSEventModifierFlagShift = 1ul << 17,
  NSEventModifierFlagControl = 1ul << 18,
  NSEventModifierFlagOption = 1ul << 19,
  NSEventModifierFlagCommand = 1ul << 20,
};

// appkit/nsevent/eventtype
typedef NS_ENUM(NSUInteger, NSEventType) {
  // An event of this type carries no user input. -stop: ends -run only after an event has been
  // handled, so a stop requested outside event handling needs a posted event like this to take
  // effect.
  NSEventTypeApplicationDefined = 15,
};

// appkit/nsresponder
@interface NSResponder : NSObject
@end

// appkit/nsevent
@interface NSEvent : NSObject <NSCopying>
// appkit/nsevent/otherevent(with:location:modifierflags:timestamp:windownumber:context:subtype:data1:data2:)
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@end

// appkit/nsapplication/activationpolicy
typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
  // A program started outside an application bundle begins as Prohibited, so it has to set Regular
  // before it gets a Dock icon and a menu bar.
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

// appkit/nsapplication/terminatereply
typedef NS_ENUM(NSUInteger, NSApplicationTerminateReply) {
  // NSTerminateLater holds the quit until -replyToApplicationShouldTerminate: is called; a
  // delegate that answers Later and never replies leaves the application waiting.
  NSTerminateCancel = 0,
  NSTerminateNow = 1,
  NSTerminateLater = 2,
};

// appkit/nsapplicationdelegate
@protocol NSApplicationDelegate <NSObject>
@optional
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
- (void)applicationDidFinishLaunching:(NSNotification*)notification;
@end

// appkit/nsapplication
@interface NSApplication : NSResponder
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
// Weak: the application does not keep its delegate alive. Something else must own it for as long
// as -run lasts, or this turns nil and the callbacks stop without an error.
@property(nullable, weak) id<NSApplicationDelegate> delegate;
@property(nullable, strong) NSMenu* mainMenu;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)activateIgnoringOtherApps:(BOOL)flag;
- (void)run;
- (void)stop:(nullable id)sender;
- (void)terminate:(nullable id)sender;
- (void)postEvent:(NSEvent*)event atStart:(BOOL)atStart;
- (void)hide:(nullable id)sender;
- (void)hideOtherApplications:(nullable id)sender;
- (void)unhideAllApplications:(nullable id)sender;
- (void)orderFrontStandardAboutPanel:(nullable id)sender;
// -stop: only leaves the event loop, so the code after -run goes on. -terminate: asks the delegate
// first and then exits the process, so -run does not return and locals in main are not destroyed.
@end

// appkit/nsapp
extern "C" __kindof NSApplication* _Null_unspecified NSApp;

// appkit/nsview
@interface NSView : NSResponder
- (instancetype)initWithFrame:(NSRect)frameRect;
// Nil while the view is in no window. The reference is neither retained nor cleared by ARC, so a
// copy kept in a variable of this kind can outlive the window.
@property(nullable, readonly, unsafe_unretained) NSWindow* window;
// appkit/nsview/willopenmenu(_:with:)
- (void)willOpenMenu:(NSMenu*)menu withEvent:(NSEvent*)event;
@end

// appkit/nstext (the standard edit actions of the first responder)
@interface NSText : NSView
- (void)cut:(nullable id)sender;
- (void)copy:(nullable id)sender;
- (void)paste:(nullable id)sender;
- (void)selectAll:(nullable id)sender;
@end

// appkit/nswindow/stylemask-swift.struct
typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask) {
  // Borderless is the absence of every bit, so testing for it with & always gives 0; compare with
  // == instead. The four bits below add up to 15.
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1ul << 0,
  NSWindowStyleMaskClosable = 1ul << 1,
  NSWindowStyleMaskMiniaturizable = 1ul << 2,
  NSWindowStyleMaskResizable = 1ul << 3,
};

// appkit/nswindow/backingstoretype
typedef NS_ENUM(NSUInteger, NSBackingStoreType) {
  NSBackingStoreBuffered = 2,
};

// appkit/nsuserinterfaceitemidentifier
typedef NSString* NSUserInterfaceItemIdentifier;

// appkit/nswindowdelegate
@protocol NSWindowDelegate <NSObject>
@optional
- (BOOL)windowShouldClose:(NSWindow*)sender;
- (void)windowWillClose:(NSNotification*)notification;
@end

// appkit/nswindow
@interface NSWindow : NSResponder
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag;
@property(copy) NSString* title;
// appkit/nsuserinterfaceitemidentification/identifier
@property(nullable, copy) NSUserInterfaceItemIdentifier identifier;
// Weak, as on NSApplication: the window's owner must hold the delegate itself.
@property(nullable, weak) id<NSWindowDelegate> delegate;
@property(nullable, strong) __kindof NSView* contentView;
// Starts as YES for a window made in code, so closing it releases it once more. Under ARC, an
// owner with a strong reference must set NO, or that release comes on top of its own.
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
// appkit/nswindow/contentlayoutrect
@property(readonly) NSRect contentLayoutRect;
- (void)center;
- (void)makeKeyAndOrderFront:(nullable id)sender;
- (BOOL)makeFirstResponder:(nullable NSResponder*)responder;
- (void)close;
- (void)performClose:(nullable id)sender;
- (void)performMiniaturize:(nullable id)sender;
@end

// appkit/nsmenu
@interface NSMenu : NSObject <NSCopying>
- (instancetype)initWithTitle:(NSString*)title;
@property(copy) NSString* title;
- (void)addItem:(NSMenuItem*)newItem;
- (void)removeAllItems;
@end

// appkit/nsmenuitem
@interface NSMenuItem : NSObject <NSCopying>
+ (NSMenuItem*)separatorItem;
- (instancetype)initWithTitle:(NSString*)string
                       action:(nullable SEL)selector
                keyEquivalent:(NSString*)charCode;
// Starts as Command alone, so a shortcut such as Shift-Command-Z needs both flags set here.
@property NSEventModifierFlags keyEquivalentModifierMask;
// A menu enables its items automatically by default, and then overrides what is set here according
// to whether something answers the action.
@property(getter=isEnabled) BOOL enabled;
// With a nil target the action goes along the responder chain, which is how one Copy item reaches
// whichever view has the focus. Being weak, a target that is destroyed also becomes nil, and the
// action then takes that route.
@property(nullable, weak) id target;
@property(nullable) SEL action;
// Strong, so a value stored here lives as long as the item and can be read when the action fires.
@property(nullable, strong) id representedObject;
@property(nullable, strong) NSMenu* submenu;
@end

// appkit/nsalert/style
typedef NS_ENUM(NSUInteger, NSAlertStyle) {
  // Zero is the warning style, which is what an alert has when none is set. The values do not rise
  // with severity: Informational is 1, above Warning.
  NSAlertStyleWarning = 0,
  NSAlertStyleInformational = 1,
  NSAlertStyleCritical = 2,
};

// appkit/nsalert
@interface NSAlert : NSObject
@property(copy) NSString* messageText;
@property(copy) NSString* informativeText;
@property NSAlertStyle alertStyle;
- (NSButton*)addButtonWithTitle:(NSString*)title;
// appkit/nsalert/beginsheetmodal(for:completionhandler:)
- (void)beginSheetModalForWindow:(NSWindow*)sheetWindow
               completionHandler:(void (^_Nullable)(NSModalResponse returnCode))handler;
@end

// appkit/nssavepanel
@interface NSSavePanel : NSWindow
@property(nullable, readonly, copy) NSURL* URL;
@property(nullable, copy) NSURL* directoryURL;
// appkit/nssavepanel/allowedcontenttypes (macOS 11)
@property(copy) NSArray<UTType*>* allowedContentTypes;
// appkit/nssavepanel/allowedfiletypes: deprecated in macOS 12
@property(nullable, copy) NSArray<NSString*>* allowedFileTypes
    __attribute__((deprecated("Use -allowedContentTypes instead")));
// Assigning nil restores the default text, so reading the property does not give nil.
@property(null_resettable, copy) NSString* prompt;
@property(null_resettable, copy) NSString* message;
// appkit/nssavepanel/beginsheetmodal(for:completionhandler:)
- (void)beginSheetModalForWindow:(NSWindow*)window
               completionHandler:(void (^)(NSModalResponse result))handler;
// appkit/nssavepanel/begin(completionhandler:)
- (void)beginWithCompletionHandler:(void (^)(NSModalResponse result))handler;
@end

// appkit/nsopenpanel
@interface NSOpenPanel : NSSavePanel
+ (NSOpenPanel*)openPanel;
// Files are selectable by default and folders are not, so a folder chooser has to change both this
// and the next property.
@property BOOL canChooseFiles;
@property BOOL canChooseDirectories;
// With NO, the inherited URL property is enough to hold the whole choice.
@property BOOL allowsMultipleSelection;
@end

// appkit/nsworkspace
@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// appkit/nsworkspace/open(_:)
- (BOOL)openURL:(NSURL*)url;
@end

// appkit/nspasteboard/pasteboardtype
typedef NSString* NSPasteboardType;
// appkit/nspasteboard/pasteboardtype/string
extern "C" NSPasteboardType const NSPasteboardTypeString;

// appkit/nspasteboard
@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
- (NSInteger)clearContents;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
// -clearContents has to come before -setString:forType:, since it takes ownership of the
// pasteboard; without it the write fails.
@end

NS_ASSUME_NONNULL_END
