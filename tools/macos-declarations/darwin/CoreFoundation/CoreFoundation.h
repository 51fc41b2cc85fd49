// Core Foundation, the part the *_macos.cpp files use, written from Apple's documentation. A page
// named in a comment is under https://developer.apple.com/documentation/corefoundation/.
#pragma once

#include <stdint.h>

extern "C" {

// uint8, cfindex, cftypeid, cftyperef, cfoptionflags
typedef unsigned char UInt8;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef const void* CFTypeRef;
typedef unsigned int CFStringEncoding;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFURL* CFURLRef;

// cfstringbuiltinencodings/utf8
enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

// cfnumbertype
typedef CFIndex CFNumberType;
enum : CFNumberType { kCFNumberIntType = 9 };

// cfrelease(_:), cfgettypeid(_:), cfequal(_:_:)
void CFRelease(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
unsigned char CFEqual(CFTypeRef cf1, CFTypeRef cf2);

// cfstring: cfstringgettypeid(), cfstringgetlength(_:), cfstringgetmaximumsizeforencoding(_:_:),
// cfstringgetcstring(_:_:_:_:)
CFTypeID CFStringGetTypeID(void);
CFIndex CFStringGetLength(CFStringRef theString);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
unsigned char CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                 CFStringEncoding encoding);

// cfdictionary: cfdictionarygettypeid(), cfdictionarygetvalue(_:_:)
CFTypeID CFDictionaryGetTypeID(void);
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);

// cfarray: cfarraygettypeid(), cfarraygetcount(_:), cfarraygetvalueatindex(_:_:)
CFTypeID CFArrayGetTypeID(void);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

// cfnumber: cfnumbergettypeid(), cfnumbergetvalue(_:_:_:)
CFTypeID CFNumberGetTypeID(void);
unsigned char CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

// cfurlcreatewithbytes(_:_:_:_:_:)
CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8* URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL);
}
