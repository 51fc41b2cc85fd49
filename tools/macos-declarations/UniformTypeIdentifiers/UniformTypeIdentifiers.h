// Uniform Type Identifiers (macOS 11), the part the shell uses, written from Apple's
// documentation. A page named in a comment is under https://developer.apple.com/documentation/.
#pragma once

#include <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

// uniformtypeidentifiers/uttype-swift.struct (UTType in Objective-C)
@interface UTType : NSObject <NSCopying>
// uniformtypeidentifiers/uttype-swift.struct/init(filenameextension:)
+ (nullable UTType*)typeWithFilenameExtension:(NSString*)filenameExtension;
@property(readonly, copy) NSString* identifier;
@end

// uniformtypeidentifiers/uttype-swift.struct/gzip
extern "C" UTType* const UTTypeGZIP;

NS_ASSUME_NONNULL_END
