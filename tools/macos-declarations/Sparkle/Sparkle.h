// Sparkle 2, the part the shell uses, written from the project's API reference. A page named in
// a comment is under https://sparkle-project.org/documentation/api-reference/.
#pragma once

#include <AppKit/AppKit.h>

NS_ASSUME_NONNULL_BEGIN

// Protocols.html: SPUUpdaterDelegate, SPUStandardUserDriverDelegate (the shell sets neither)
@protocol SPUUpdaterDelegate <NSObject>
@end
@protocol SPUStandardUserDriverDelegate <NSObject>
@end

// Classes/SPUUpdater.html
@interface SPUUpdater : NSObject
- (void)checkForUpdatesInBackground;
@end

// Classes/SPUStandardUpdaterController.html
@interface SPUStandardUpdaterController : NSObject
- (instancetype)initWithStartingUpdater:(BOOL)startUpdater
                        updaterDelegate:(nullable id<SPUUpdaterDelegate>)updaterDelegate
                     userDriverDelegate:
                         (nullable id<SPUStandardUserDriverDelegate>)userDriverDelegate;
@property(readonly) SPUUpdater* updater;
- (IBAction)checkForUpdates:(nullable id)sender;
@end

NS_ASSUME_NONNULL_END
