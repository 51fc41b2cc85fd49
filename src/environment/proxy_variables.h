// The environment variables that name a proxy, in one table, and the proxy a download of a URL
// goes through as curl picks it from them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "environment/network_cause.h"
#include "support/environ.h"

namespace corvane {

class ToolEnv;

// What a variable names a proxy for.
enum class ProxyScope { kHttps, kHttp, kAll, kFtp };

struct ProxyVariable {
  const char* name;
  ProxyScope scope;
  // curl leaves HTTP_PROXY alone (a CGI request could set it); Python and pip read it.
  bool read_by_curl;
};

// Every variable that names a proxy, lower case before upper case as the tools prefer them.
std::span<const ProxyVariable> proxy_variables();

// Whether `env` names a proxy itself: any variable of the table set and not empty.
bool environment_names_proxy(const EnvBlock& env);
// Whether `env` has a no_proxy list of its own.
bool environment_lists_no_proxy(const EnvBlock& env);

// The proxy a download takes, and from where.
struct ProxyChoice {
  std::string url;  // as the variable holds it, credentials included
  ProxySource source;

  // The proxy as an origin without credentials ("http://proxy.corp:3128"); curl takes a bare
  // host:port as an HTTP proxy.
  std::string origin() const;
  // Whether the proxy URL carries a user name (and password).
  bool carries_credentials() const;
};

// The proxy curl would use for `url` with `env` (https_proxy, http_proxy, all_proxy in either
// case as curl reads them, unless no_proxy names the host); nothing for a direct connection.
std::optional<ProxyChoice> proxy_for_url(std::string_view url, const EnvBlock& env);
// The same for a child of `env`; a proxy variable that the host itself set for its children came
// from the desktop's settings (desktop_proxy.h), any other from the user's environment.
std::optional<ProxyChoice> proxy_for_url(std::string_view url, const ToolEnv& env);

}  // namespace corvane
