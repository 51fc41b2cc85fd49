// The proxy of the system's network settings, through CFNetwork.
#include "environment/desktop_proxy.h"

#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

namespace corvane {
namespace {

// Owns one Core Foundation reference from a Create or Copy call.
template <typename Ref>
class CfOwner {
 public:
  explicit CfOwner(Ref ref) : ref_(ref) {}
  ~CfOwner() {
    if (ref_)
      CFRelease(ref_);
  }
  CfOwner(const CfOwner&) = delete;
  CfOwner& operator=(const CfOwner&) = delete;

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  Ref ref_;
};

// The value under `key` when it is of the type `type_id`, else null (the settings are the
// user's, so nothing about them is assumed).
CFTypeRef value_of(CFDictionaryRef dictionary, CFStringRef key, CFTypeID type_id) {
  if (!dictionary)
    return nullptr;
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  return value && CFGetTypeID(value) == type_id ? value : nullptr;
}

std::string utf8_of(CFStringRef text) {
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string buffer(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8))
    return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// One entry of CFNetwork's answer as a proxy URL; "" for what the tools cannot use. A PAC entry
// is one of those: running its script takes a run loop, and its answer could still hang there.
std::string proxy_url(CFDictionaryRef proxy) {
  const auto type = static_cast<CFStringRef>(value_of(proxy, kCFProxyTypeKey, CFStringGetTypeID()));
  if (!type)
    return {};
  if (CFEqual(type, kCFProxyTypeNone))
    return "direct://";
  // An "HTTPS proxy" is the one for https URLs, spoken to in plain HTTP all the same.
  const char* scheme = nullptr;
  if (CFEqual(type, kCFProxyTypeHTTP) || CFEqual(type, kCFProxyTypeHTTPS))
    scheme = "http";
  else if (CFEqual(type, kCFProxyTypeSOCKS))
    scheme = "socks5";
  else
    return {};
  const auto host =
      static_cast<CFStringRef>(value_of(proxy, kCFProxyHostNameKey, CFStringGetTypeID()));
  const auto port =
      static_cast<CFNumberRef>(value_of(proxy, kCFProxyPortNumberKey, CFNumberGetTypeID()));
  int number = 0;
  if (!host || !port || !CFNumberGetValue(port, kCFNumberIntType, &number))
    return {};
  std::string name = utf8_of(host);
  if (name.empty())
    return {};
  if (name.find(':') != std::string::npos)
    name = "[" + name + "]";
  return std::string(scheme) + "://" + name + ":" + std::to_string(number);
}

class CfNetworkProxyResolver : public ProxyResolver {
 public:
  std::vector<std::string> proxies_for(const std::string& url) override {
    const CfOwner<CFDictionaryRef> settings(CFNetworkCopySystemProxySettings());
    const CfOwner<CFURLRef> target(
        CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(url.data()),
                             static_cast<CFIndex>(url.size()), kCFStringEncodingUTF8, nullptr));
    if (!settings || !target)
      return {};
    const CfOwner<CFArrayRef> proxies(CFNetworkCopyProxiesForURL(target.get(), settings.get()));
    if (!proxies)
      return {};
    std::vector<std::string> answer;
    for (CFIndex i = 0; i < CFArrayGetCount(proxies.get()); ++i) {
      const auto proxy = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(proxies.get(), i));
      if (!proxy || CFGetTypeID(proxy) != CFDictionaryGetTypeID())
        continue;
      if (std::string text = proxy_url(proxy); !text.empty())
        answer.push_back(std::move(text));
    }
    return answer;
  }

  std::vector<std::string> ignored_hosts() override {
    const CfOwner<CFDictionaryRef> settings(CFNetworkCopySystemProxySettings());
    const auto list = static_cast<CFArrayRef>(
        value_of(settings.get(), kCFNetworkProxiesExceptionsList, CFArrayGetTypeID()));
    if (!list)
      return {};
    std::vector<std::string> hosts;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
      const auto host = static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i));
      if (host && CFGetTypeID(host) == CFStringGetTypeID())
        hosts.push_back(utf8_of(host));
    }
    return hosts;
  }
};

}  // namespace

// CFNetwork answers from the settings alone, without running a PAC script, so it cannot hang
// and needs no limit.
std::unique_ptr<ProxyResolver> platform_proxy_resolver(std::chrono::milliseconds) {
  return std::make_unique<CfNetworkProxyResolver>();
}

}  // namespace corvane
