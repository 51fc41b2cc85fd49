// Foundation, the part the shell uses, written from Apple's documentation. A page named in a
// comment is under https://developer.apple.com/documentation/ (see README.md).
#pragma once

#include <stddef.h>
#include <stdint.h>

// objectivec/bool, objectivec/yes, objectivec/no (BOOL is a C++ bool on arm64)
typedef bool BOOL;
// Clang's own literals have the type BOOL, so @YES boxes through +numberWithBool: and not as an
// int.
#define YES __objc_yes
#define NO __objc_no
// objectivec/nil
#define nil nullptr
// objectivec/nsinteger, objectivec/nsuinteger
typedef long NSInteger;
// Being unsigned, a length of 0 minus 1 wraps to 18446744073709551615, so compare before
// subtracting.
typedef unsigned long NSUInteger;
// corefoundation/cgfloat
typedef double CGFloat;
// foundation/nstimeinterval
typedef double NSTimeInterval;

// The SDK's macro forms in C++: an enum with a fixed type, and options as the integer type.
#define NS_ENUM(_type, _name) \
  enum _name : _type _name;   \
  enum _name : _type
// The name becomes a typedef of the integer and the constants go into an unnamed enum. That way
// the result of A | B, an integer, can be assigned back without a cast, which C++ would refuse for
// a named enum.
#define NS_OPTIONS(_type, _name) \
  _type _name;                   \
  enum : _type
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
// Marks a result that points into its receiver, so that ARC keeps the receiver alive while the
// pointer is in use in the calling scope.
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))
// C linkage leaves the name unmangled, so it matches the symbol the framework exports.
#define FOUNDATION_EXPORT extern "C"

// This region closes before dispatch.h is included and a new one opens after it, because an
// #include may not stand inside one.
NS_ASSUME_NONNULL_BEGIN

// objectivec/nsobjectprotocol
@protocol NSObject
- (BOOL)isEqual:(nullable id)object;
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)respondsToSelector:(SEL)aSelector;
@end

// objectivec/nsobject
__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
+ (Class)class;
- (id)copy;
// -copy calls -copyWithZone:, which NSObject itself does not implement. Calling it on a class that
// does not adopt NSCopying compiles but raises at run time.
@end

// foundation/nscopying
@protocol NSCopying
- (id)copyWithZone:(nullable struct _NSZone*)zone;
@end

NS_ASSUME_NONNULL_END

#include <dispatch/dispatch.h>

NS_ASSUME_NONNULL_BEGIN

// foundation/nsstringencoding
typedef NSUInteger NSStringEncoding;
enum : NSStringEncoding {
  NSUTF8StringEncoding = 4,  // foundation/nsutf8stringencoding
};

// foundation/nsstring
@interface NSString : NSObject <NSCopying>
@property(readonly) NSUInteger length;
// The pointer lasts no longer than the string, so copy the bytes to keep them. Length above counts
// UTF-16 units, not these bytes: "é" as one character has length 1 but takes 2 bytes here.
@property(nullable, readonly) const char* UTF8String NS_RETURNS_INNER_POINTER;
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (NSString*)stringByReplacingOccurrencesOfString:(NSString*)target
                                       withString:(NSString*)replacement;
// Both creation methods give nil for bytes that are not valid in the encoding. The one taking a
// length also keeps embedded zero bytes, where the C string form stops at the first.
@end

// foundation/nsnumber (boxed expressions @(...) call these)
@interface NSNumber : NSObject <NSCopying>
+ (NSNumber*)numberWithInt:(int)value;
+ (NSNumber*)numberWithLong:(long)value;
+ (NSNumber*)numberWithUnsignedLong:(unsigned long)value;
+ (NSNumber*)numberWithLongLong:(long long)value;
+ (NSNumber*)numberWithUnsignedLongLong:(unsigned long long)value;
+ (NSNumber*)numberWithBool:(BOOL)value;
@property(readonly, copy) NSString* stringValue;
@end

// foundation/nsdata
@interface NSData : NSObject <NSCopying>
@property(readonly) NSUInteger length;
// Not zero-terminated, and possibly null when length is 0, so always read it together with length.
@property(readonly) const void* bytes NS_RETURNS_INNER_POINTER;
+ (instancetype)dataWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
@end

// foundation/nsarray
@interface NSArray<__covariant ObjectType> : NSObject <NSCopying>
@property(readonly) NSUInteger count;
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
+ (instancetype)arrayWithObject:(ObjectType)anObject;
// An @[...] literal compiles to +arrayWithObjects:count:, which raises on a nil element.
@end

// foundation/nsmutablearray
@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

// foundation/nsdictionary
@interface NSDictionary<KeyType, __covariant ObjectType> : NSObject <NSCopying>
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nullable])objects
                              forKeys:(const KeyType<NSCopying> _Nonnull[_Nullable])keys
                                count:(NSUInteger)cnt;
// An @{...} literal compiles to this method. Keys are copied, hence the NSCopying bound, and a nil
// key or value raises.
@end

// foundation/nsurl
@interface NSURL : NSObject <NSCopying>
+ (nullable instancetype)URLWithString:(NSString*)URLString;
+ (NSURL*)fileURLWithPath:(NSString*)path isDirectory:(BOOL)isDir;
@property(nullable, readonly, copy) NSString* absoluteString;
// Percent escapes are already decoded here: "/a%20b" in the URL reads as "/a b".
@property(nullable, readonly, copy) NSString* path;
// Nil for a URL with no host, such as about:blank. A message to nil answers NO, so comparing a nil
// host with -isEqual: simply fails to match.
@property(nullable, readonly, copy) NSString* host;
// Meant for file URLs; the buffer belongs to the URL object, so copy it before the URL goes away.
@property(readonly) const char* fileSystemRepresentation NS_RETURNS_INNER_POINTER;
@end

// foundation/nsurlrequest
@interface NSURLRequest : NSObject <NSCopying>
+ (instancetype)requestWithURL:(NSURL*)URL;
@property(nullable, readonly, copy) NSURL* URL;
@property(nullable, readonly, copy) NSString* HTTPMethod;
// Nil when the request has no body, and also when the body was supplied as a stream.
@property(nullable, readonly, copy) NSData* HTTPBody;
- (nullable NSString*)valueForHTTPHeaderField:(NSString*)field;
@end

// foundation/nsurlresponse
@interface NSURLResponse : NSObject <NSCopying>
@end

// foundation/nshttpurlresponse
@interface NSHTTPURLResponse : NSURLResponse
- (nullable instancetype)initWithURL:(NSURL*)url
                          statusCode:(NSInteger)statusCode
                         HTTPVersion:(nullable NSString*)HTTPVersion
                        headerFields:(nullable NSDictionary<NSString*, NSString*>*)headerFields;
@property(readonly) NSInteger statusCode;
@end

// foundation/nserrordomain
typedef NSString* NSErrorDomain;
// foundation/nserror
@interface NSError : NSObject <NSCopying>
+ (instancetype)errorWithDomain:(NSErrorDomain)domain
                           code:(NSInteger)code
                       userInfo:(nullable NSDictionary<NSString*, id>*)dict;
@end
// foundation/nsurlerrordomain
FOUNDATION_EXPORT NSErrorDomain const NSURLErrorDomain;
// foundation/nsurlerrorcannotparseresponse
enum : NSInteger {
  NSURLErrorCannotParseResponse = -1017,
};

// foundation/nspointerfunctions/options
typedef NS_OPTIONS(NSUInteger, NSPointerFunctionsOptions) {
  // Strong memory is 0, so combining the two gives 512: the table retains its members but tells
  // them apart by address. Two equal but distinct objects are then two members.
  NSPointerFunctionsStrongMemory = 0,
  NSPointerFunctionsObjectPointerPersonality = 1ul << 9,
};

// foundation/nshashtable
@interface NSHashTable<ObjectType> : NSObject <NSCopying>
+ (NSHashTable<ObjectType>*)hashTableWithOptions:(NSPointerFunctionsOptions)options;
- (BOOL)containsObject:(nullable ObjectType)anObject;
- (void)addObject:(nullable ObjectType)object;
- (void)removeObject:(nullable ObjectType)object;
@end

// foundation/nsthread
@interface NSThread : NSObject
@property(class, readonly) BOOL isMainThread;
@end

// foundation/nsbundle
@interface NSBundle : NSObject
@property(class, readonly, strong) NSBundle* mainBundle;
- (nullable id)objectForInfoDictionaryKey:(NSString*)key;
@end

// foundation/nsnotification
@interface NSNotification : NSObject <NSCopying>
@end

// foundation/nshomedirectory()
FOUNDATION_EXPORT NSString* NSHomeDirectory(void);

// corefoundation/cgpoint, cgsize, cgrect; foundation/nspoint, nssize, nsrect
struct CGPoint {
  CGFloat x;
  // In a view that is not flipped, y grows upwards from the bottom edge.
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  // The lower left corner in unflipped coordinates: with y = 100 and a height of 50, the top edge
  // is at 150.
  CGPoint origin;
  CGSize size;
};
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;
// These are the same types under other names, so an NSRect passes where WebKit asks for a CGRect
// without conversion.
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
// foundation/nszeropoint
FOUNDATION_EXPORT const NSPoint NSZeroPoint;
// foundation/nsmakerect(_:_:_:_:)
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  // The inner braces fill origin and then size, so the argument order must follow the field order
  // of the structs.
  return NSRect{{x, y}, {w, h}};
}

NS_ASSUME_NONNULL_END
