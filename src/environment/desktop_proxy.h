// The proxy the user set in the desktop's settings, as the variables the tools read: curl,
// Python, pip and git know no other way of learning it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "environment/proxy_variables.h"
#include "environment/tool_env.h"
#include "support/environ.h"

namespace corvane {

// How long the platform may take to answer: a PAC script or a WPAD lookup must not hang an
// install.
inline constexpr std::chrono::milliseconds kProxyLookupLimit{3000};

// The platform's answer to "which proxy for this URL".
class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  // The proxies to try for `url`, best first, as URLs ("http://[user:pass@]host:port",
  // "socks5://host:port", "direct://" for none); empty when the platform gave no answer in time.
  virtual std::vector<std::string> proxies_for(const std::string& url) = 0;
  // The hosts the desktop reaches without a proxy, as its settings write them ("localhost",
  // "*.corp.example", "10.0.0.0/8").
  virtual std::vector<std::string> ignored_hosts() = 0;
  // The proxy auto-config (PAC) script the desktop's settings name, or "" when they name none.
  virtual std::string pac_url() { return ""; }
  // Why no PAC script can be run here ("no PAC runner is installed"), or "" when nothing is
  // known to stand in the way.
  virtual std::string pac_obstacle() { return ""; }
};

// The desktop's resolver; a lookup gives up after `limit`.
std::unique_ptr<ProxyResolver> platform_proxy_resolver(
    std::chrono::milliseconds limit = kProxyLookupLimit);

// The variables that give a child the desktop's proxy for `url`: https_proxy and http_proxy set
// to the first usable proxy the resolver answers, and no_proxy to the hosts it ignores unless
// `env` has a no_proxy of its own. Nothing when `env` names a proxy (the resolver is not asked
// then) or when the resolver answers none, or direct:// before any.
std::vector<std::pair<std::string, std::string>> desktop_proxy_variables(const EnvBlock& env,
                                                                         const std::string& url,
                                                                         ProxyResolver& resolver);

// The desktop's proxy for `url`: the variables of desktop_proxy_variables(), and one line for
// the install's log when the desktop's settings name a PAC script that could not be run (no PAC
// runner, no session bus), so that the download silently going direct has its reason on record.
struct DesktopProxy {
  std::vector<std::pair<std::string, std::string>> variables;
  std::string note;  // "" when there is nothing to say
};
DesktopProxy desktop_proxy(const EnvBlock& env, const std::string& url, ProxyResolver& resolver);

// `env` with desktop_proxy_variables() for `url` set for every child: what the install and the
// latest-version check both do, so the two go the same way.
ToolEnv with_desktop_proxy(const ToolEnv& env, const std::string& url, ProxyResolver& resolver);

}  // namespace corvane
