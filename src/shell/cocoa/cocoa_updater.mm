#import "shell/cocoa/cocoa_updater.h"

#import <Foundation/Foundation.h>
#import <Sparkle/Sparkle.h>

namespace corvane::cocoa {
namespace {

bool has_setting(NSString* key) {
  id value = [NSBundle.mainBundle objectForInfoDictionaryKey:key];
  return [value isKindOfClass:[NSString class]] && static_cast<NSString*>(value).length > 0;
}

class SparkleUpdater final : public UpdateService {
 public:
  SparkleUpdater()
      : controller_([[SPUStandardUpdaterController alloc] initWithStartingUpdater:YES
                                                                  updaterDelegate:nil
                                                               userDriverDelegate:nil]) {}

  // The framework's own windows: progress, release notes, the question to install.
  void check_for_updates() override { [controller_ checkForUpdates:nil]; }
  // Silent unless an update is found.
  void check_in_background() override { [controller_.updater checkForUpdatesInBackground]; }

 private:
  SPUStandardUpdaterController* controller_;
};

}  // namespace

std::unique_ptr<UpdateService> create_updater() {
  // Sparkle would refuse an unsigned feed anyway; without both there is nothing to ask.
  if (!has_setting(@"SUFeedURL") || !has_setting(@"SUPublicEDKey"))
    return nullptr;
  return std::make_unique<SparkleUpdater>();
}

}  // namespace corvane::cocoa
