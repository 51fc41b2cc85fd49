// Grand Central Dispatch, the part the shell uses, written from Apple's documentation. A page
// named in a comment is under https://developer.apple.com/documentation/ (see README.md).
// With Objective-C and ARC, dispatch objects are Objective-C objects, as the SDK declares them.
#pragma once

#include <stdint.h>

@protocol NSObject;
@class NSObject;

#pragma clang assume_nonnull begin

// dispatch/dispatch_object_t
@protocol OS_dispatch_object <NSObject>
@end
typedef NSObject<OS_dispatch_object>* dispatch_object_t;
// dispatch/dispatch_queue_t
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
// dispatch/dispatch_queue_main_t
@protocol OS_dispatch_queue_main <OS_dispatch_queue>
@end
typedef NSObject<OS_dispatch_queue_main>* dispatch_queue_main_t;
// dispatch/dispatch_source_t
@protocol OS_dispatch_source <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_source>* dispatch_source_t;
// dispatch/dispatch_source_type_t
typedef const struct dispatch_source_type_s* dispatch_source_type_t;

// dispatch/dispatch_block_t
typedef void (^dispatch_block_t)(void);
// dispatch/dispatch_function_t
typedef void (*dispatch_function_t)(void* _Nullable);

extern "C" {
// dispatch/dispatch_get_main_queue()
dispatch_queue_main_t dispatch_get_main_queue(void);
// dispatch/dispatch_async(_:_:)
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
// dispatch/dispatch_async_f(_:_:_:)
void dispatch_async_f(dispatch_queue_t queue, void* _Nullable context, dispatch_function_t work);
// dispatch/dispatch_source_type_signal
extern const struct dispatch_source_type_s _dispatch_source_type_signal;
#define DISPATCH_SOURCE_TYPE_SIGNAL (&_dispatch_source_type_signal)
// dispatch/dispatch_source_create(_:_:_:_:)
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         uintptr_t mask, dispatch_queue_t _Nullable queue);
// dispatch/dispatch_source_set_event_handler(_:_:)
void dispatch_source_set_event_handler(dispatch_source_t source,
                                       dispatch_block_t _Nullable handler);
// dispatch/dispatch_resume(_:)
void dispatch_resume(dispatch_object_t object);
}

#pragma clang assume_nonnull end
