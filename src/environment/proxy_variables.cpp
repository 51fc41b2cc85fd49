/*
 * Works out, from an environment block, which proxy a download of a URL takes. One table drives
 * it: the lookup walks the scopes that fit the URL's scheme and, within each scope, the table from
 * top to bottom, so table order decides between two spellings. The first variable with a value
 * settles the search, as the proxy or, when a no_proxy list names the host, as a direct
 * connection. The ToolEnv overload runs the same search and only relabels where the answer came
 * from.
 */
#include "environment/proxy_variables.h"

#include <vector>

#include "environment/tool_env.h"
#include "support/ascii_text.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// With only HTTP_PROXY set, environment_names_proxy answers true while proxy_for_url finds nothing
// for an http URL, because the lookup skips entries that curl does not read.
constexpr ProxyVariable kProxyVariables[] = {
    {"https_proxy", ProxyScope::kHttps, true}, {"HTTPS_PROXY", ProxyScope::kHttps, true},
    {"http_proxy", ProxyScope::kHttp, true},   {"HTTP_PROXY", ProxyScope::kHttp, false},
    {"all_proxy", ProxyScope::kAll, true},     {"ALL_PROXY", ProxyScope::kAll, true},
    {"ftp_proxy", ProxyScope::kFtp, true},     {"FTP_PROXY", ProxyScope::kFtp, true},
};

constexpr const char* kNoProxyVariables[] = {"no_proxy", "NO_PROXY"};

// A value of nothing but whitespace counts as unset, so the lookup moves on to the next variable.
bool has_value(const EnvBlock& env, const char* name) {
  auto value = env.get(name);
  return value && !trimmed(*value).empty();
}

// A pattern covers the host itself and its subdomains, with or without a leading dot:
// "example.com" and ".example.com" both match "example.com" and "a.example.com", but not
// "myexample.com".
bool host_matches(std::string_view host, std::string_view pattern) {
  pattern = trimmed(pattern);
  if (pattern.empty())
    return false;
  if (pattern == "*")
    return true;
  if (pattern.front() == '.')
    pattern.remove_prefix(1);
  std::string h = ascii_lower(host), p = ascii_lower(pattern);
  if (h == p)
    return true;
  // The size test comes first because it keeps the index from wrapping below zero. For
  // "a.example.com" (13) and "example.com" (11) the character checked is at index 1, the dot.
  return h.size() > p.size() && h.ends_with(p) && h[h.size() - p.size() - 1] == '.';
}

// Whether the first no_proxy list that is set names `host`, as curl reads it.
bool bypassed(std::string_view host, const EnvBlock& env) {
  for (const char* name : kNoProxyVariables) {
    auto list = env.get(name);
    if (!list || list->empty())
      continue;
    std::string_view rest = *list;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view entry = rest.substr(0, comma);
      // An entry may carry a port; curl compares hosts only when it has none.
      if (size_t colon = entry.rfind(':');
          colon != std::string_view::npos && entry.find(']') == std::string_view::npos) {
        entry = entry.substr(0, colon);
      }
      if (host_matches(host, entry))
        return true;
      if (comma == std::string_view::npos)
        break;
      rest.remove_prefix(comma + 1);
    }
    // A list that is set decides alone: when no_proxy has entries but none match, NO_PROXY is not
    // consulted.
    return false;
  }
  return false;
}

// The scopes whose variables serve a URL of `scheme`, in the order curl asks them.
std::vector<ProxyScope> scopes_for(std::string_view scheme) {
  const std::string lower = ascii_lower(scheme);
  if (lower == "https")
    return {ProxyScope::kHttps, ProxyScope::kAll};
  if (lower == "http")
    return {ProxyScope::kHttp, ProxyScope::kAll};
  if (lower == "ftp")
    return {ProxyScope::kFtp, ProxyScope::kAll};
  return {ProxyScope::kAll};
}

}  // namespace

std::span<const ProxyVariable> proxy_variables() {
  return kProxyVariables;
}

bool environment_names_proxy(const EnvBlock& env) {
  for (const ProxyVariable& variable : kProxyVariables) {
    if (has_value(env, variable.name))
      return true;
  }
  return false;
}

bool environment_lists_no_proxy(const EnvBlock& env) {
  for (const char* name : kNoProxyVariables) {
    if (has_value(env, name))
      return true;
  }
  return false;
}

std::string ProxyChoice::origin() const {
  std::string origin = url_origin(url);
  if (!origin.empty())
    return origin;
  std::string bare = url;
  if (size_t at = bare.rfind('@'); at != std::string::npos)
    bare.erase(0, at + 1);
  return "http://" + bare;
}

bool ProxyChoice::carries_credentials() const {
  if (auto parts = parse_url(url))
    return !parts->userinfo.empty();
  // Without a scheme: "user:secret@host:port".
  return url.find('@') != std::string::npos;
}

std::optional<ProxyChoice> proxy_for_url(std::string_view url, const EnvBlock& env) {
  auto parts = parse_url(url);
  if (!parts)
    return std::nullopt;
  for (ProxyScope scope : scopes_for(parts->scheme)) {
    for (const ProxyVariable& variable : kProxyVariables) {
      if (variable.scope != scope || !variable.read_by_curl || !has_value(env, variable.name))
        continue;
      // A bypassed host ends the search here; going on would let all_proxy take a host that the
      // list exempts.
      if (bypassed(parts->host, env))
        return std::nullopt;
      return ProxyChoice{trim(*env.get(variable.name)), ProxySource{variable.name, false}};
    }
  }
  return std::nullopt;
}

std::optional<ProxyChoice> proxy_for_url(std::string_view url, const ToolEnv& env) {
  auto choice = proxy_for_url(url, env.env());
  // The source is replaced only when the winning variable is among the env's own changes; one
  // inherited from the user keeps its name.
  if (choice && env.sets(choice->source.variable))
    choice->source = ProxySource{"", true};
  return choice;
}

}  // namespace corvane
