// The parts of a URL that name a server, and the credentials a URL may carry hidden from view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// `scheme://[userinfo@]host[:port][rest]`. An IPv6 host keeps its brackets ("[::1]"); `path` is
// everything from the first '/', '?' or '#' after the authority ("" when there is none).
struct UrlParts {
  std::string scheme, userinfo, host, port, path;
};

// The parts of `url`; nothing unless it has a scheme, "://", a host and, when a ':' follows the
// host, a decimal port.
std::optional<UrlParts> parse_url(std::string_view url);

// The host of `url` as it is written, or "" when `url` is not such a URL.
std::string url_host(std::string_view url);

// `scheme://host[:port]`: the URL's server named without its credentials; "" when `url` is not
// such a URL.
std::string url_origin(std::string_view url);

// `text` with the userinfo after every "://" replaced by "***" ("http://alice:pw@proxy:3128" ->
// "http://***@proxy:3128"), wherever the URL stands in the text: a proxy's password must never
// be shown or written.
std::string hide_credentials(std::string_view text);

// The file:// URL of an absolute path, every byte but letters, digits and "/._-~" written as
// %XX, so that a space cannot split it where a list of URLs is split at white space.
std::string file_url(std::string_view path);

}  // namespace corvane
