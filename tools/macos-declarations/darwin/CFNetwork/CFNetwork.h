// CFNetwork's proxy settings, the part desktop_proxy_macos.cpp uses, written from Apple's
// documentation. A page named in a comment is under
// https://developer.apple.com/documentation/cfnetwork/.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

// cfnetworkcopysystemproxysettings()
CFDictionaryRef CFNetworkCopySystemProxySettings(void);
// cfnetworkcopyproxiesforurl(_:_:)
CFArrayRef CFNetworkCopyProxiesForURL(CFURLRef url, CFDictionaryRef proxySettings);

// kcfproxytypekey, kcfproxyhostnamekey, kcfproxyportnumberkey
extern const CFStringRef kCFProxyTypeKey;
extern const CFStringRef kCFProxyHostNameKey;
extern const CFStringRef kCFProxyPortNumberKey;
// kcfproxytypenone, kcfproxytypehttp, kcfproxytypehttps, kcfproxytypesocks
extern const CFStringRef kCFProxyTypeNone;
extern const CFStringRef kCFProxyTypeHTTP;
extern const CFStringRef kCFProxyTypeHTTPS;
extern const CFStringRef kCFProxyTypeSOCKS;
// kcfnetworkproxiesexceptionslist
extern const CFStringRef kCFNetworkProxiesExceptionsList;
}
