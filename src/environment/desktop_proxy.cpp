#include "environment/desktop_proxy.h"

#include <algorithm>
#include <optional>

#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// A proxy the tools can speak to: curl takes all of these, git and pip the HTTP ones. Anything
// else a resolver may answer ("use-proxy:" from GNOME's module when its PAC helper cannot start)
// would only break every download.
bool is_usable_proxy(const std::string& proxy) {
  auto parts = parse_url(proxy);
  if (!parts)
    return false;
  const std::string scheme = ascii_lower(parts->scheme);
  for (const char* known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known)
      return true;
  }
  return false;
}

std::optional<std::string> first_usable_proxy(const std::vector<std::string>& proxies) {
  for (const auto& proxy : proxies) {
    if (proxy == "direct://")
      return std::nullopt;
    if (is_usable_proxy(proxy))
      return proxy;
  }
  return std::nullopt;
}

// The ignored hosts as no_proxy entries. Neither curl nor Python understands the desktop's
// "*.corp.example"; both read ".corp.example" as that domain and every host below it.
std::string no_proxy_value(const std::vector<std::string>& hosts) {
  std::string joined;
  for (const auto& host : hosts) {
    std::string_view entry = trimmed(host);
    if (entry.empty())
      continue;
    if (entry.size() > 2 && starts_with(entry, "*."))
      entry.remove_prefix(1);
    if (!joined.empty())
      joined += ',';
    joined += entry;
  }
  return joined;
}

// Without a usable proxy in `answer`: why, when the settings name a PAC script. A script that
// ran may well say DIRECT; one that could not run leaves a known obstacle, no answer, or one
// that is no address at all (GNOME's "use-proxy:" when its PAC helper is out of reach).
std::string unevaluated_pac_note(const std::vector<std::string>& answer, ProxyResolver& resolver) {
  const std::string pac = resolver.pac_url();
  if (pac.empty())
    return "";
  const std::string obstacle = resolver.pac_obstacle();
  const bool said_direct = std::find(answer.begin(), answer.end(), "direct://") != answer.end();
  if (obstacle.empty() && said_direct)
    return "";
  return "The desktop's proxy settings name the PAC script " + hide_credentials(pac) +
         ", which could not be run here" + (obstacle.empty() ? "" : " (" + obstacle + ")") +
         ": the download goes without a proxy.";
}

}  // namespace

DesktopProxy desktop_proxy(const EnvBlock& env, const std::string& url, ProxyResolver& resolver) {
  if (environment_names_proxy(env))
    return {};
  const std::vector<std::string> answer = resolver.proxies_for(url);
  const auto proxy = first_usable_proxy(answer);
  if (!proxy)
    return {{}, unevaluated_pac_note(answer, resolver)};
  std::vector<std::pair<std::string, std::string>> variables = {{"https_proxy", *proxy},
                                                                {"http_proxy", *proxy}};
  if (!environment_lists_no_proxy(env)) {
    if (std::string hosts = no_proxy_value(resolver.ignored_hosts()); !hosts.empty())
      variables.emplace_back("no_proxy", std::move(hosts));
  }
  return {std::move(variables), ""};
}

std::vector<std::pair<std::string, std::string>> desktop_proxy_variables(const EnvBlock& env,
                                                                         const std::string& url,
                                                                         ProxyResolver& resolver) {
  return desktop_proxy(env, url, resolver).variables;
}

ToolEnv with_desktop_proxy(const ToolEnv& env, const std::string& url, ProxyResolver& resolver) {
  return env.with_variables(desktop_proxy_variables(env.env(), url, resolver));
}

}  // namespace corvane
