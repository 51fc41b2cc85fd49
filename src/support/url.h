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

// `text` with every userinfo replaced by "***", wherever it stands in the text: after a scheme
// ("http://alice:pw@proxy:3128" -> "http://***@proxy:3128") and without one
// ("https_proxy=alice:pw@proxy:3128" -> "https_proxy=***@proxy:3128"). A token in the CLI's
// repository address, the package index's password or a proxy's is never shown or written: every
// answer, event, transcript line and terminal line goes through here.
std::string hide_credentials(std::string_view text);

// `url` without its userinfo, for an address that is opened rather than read: a link to the
// CLI's repository needs no token. Anything that is not such a URL stays as it is.
std::string url_without_credentials(std::string_view url);

// The file:// URL of an absolute path, every byte but letters, digits and "/._-~" written as
// %XX, so that a space cannot split it where a list of URLs is split at white space.
std::string file_url(std::string_view path);

}  // namespace corvane
