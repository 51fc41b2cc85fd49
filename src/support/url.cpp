#include "support/url.h"

#include <cstdio>

#include <algorithm>

#include "support/ascii_text.h"

namespace corvane {
namespace {

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Where an authority ends in text that is not known to be a URL: besides the URL's own
// delimiters, anything that cannot stand unencoded in a URL, so an '@' further on (a mail address
// after a space, say) is not taken for the end of a userinfo.
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '`' || c == '<' ||
         c == '>' || static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
}

bool is_decimal_port(std::string_view text) {
  if (text.empty() || text.size() > 5)
    return false;
  unsigned value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c))
      return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// Splits "host[:port]" (the host maybe a bracketed IPv6 literal) into `parts`.
bool split_host_port(std::string_view text, UrlParts& parts) {
  size_t host_end = 0;
  if (!text.empty() && text.front() == '[') {
    host_end = text.find(']');
    if (host_end == std::string_view::npos || host_end == 1)
      return false;
    ++host_end;
  } else {
    host_end = std::min(text.find(':'), text.size());
    if (host_end == 0)
      return false;
  }
  const std::string_view rest = text.substr(host_end);
  if (!rest.empty() && (rest.front() != ':' || !is_decimal_port(rest.substr(1))))
    return false;
  parts.host = std::string(text.substr(0, host_end));
  parts.port = rest.empty() ? std::string() : std::string(rest.substr(1));
  return true;
}

// The position of the '@' that ends a userinfo beginning at `start`, or npos when the authority
// there holds none. The last '@' counts, so a password with an unencoded '@' is hidden whole.
size_t userinfo_end(std::string_view text, size_t start) {
  size_t at = std::string_view::npos;
  for (size_t i = start; i < text.size() && !ends_authority(text[i]); ++i) {
    if (text[i] == '@')
      at = i;
  }
  return at;
}

// Where a word ends around a userinfo written without a scheme: what ends an authority, and the
// punctuation that usually surrounds a value in a tool's line.
bool ends_bare_word(char c) {
  return ends_authority(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == ',' || c == ';' || c == '|';
}

bool starts_host(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '[';
}

// `text` with every URL's userinfo replaced by "***".
std::string hide_url_credentials(std::string_view text) {
  size_t marker = text.find("://");
  if (marker == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (marker != std::string_view::npos) {
    const size_t start = marker + 3;
    const size_t at = userinfo_end(text, start);
    if (at == std::string_view::npos || at == start) {
      marker = text.find("://", start);
      continue;
    }
    out.append(text.substr(copied, start - copied));
    out += "***";
    copied = at;
    marker = text.find("://", at);
  }
  out.append(text.substr(copied));
  return out;
}

// `text` with the userinfo of every "user:secret@host" word that is no URL replaced by "***",
// as proxy variables are often written ("https_proxy=user:secret@proxy:3128"). A word needs the
// ':' to count, so a mail address or git's "git@host:org/repo" stays as it is.
std::string hide_bare_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = text.find('@'); at != std::string_view::npos;) {
    size_t start = at;
    while (start > 0 && !ends_bare_word(text[start - 1]))
      --start;
    size_t end = at;
    while (end < text.size() && !ends_bare_word(text[end]))
      ++end;
    // The last '@' of the word ends its userinfo: a password may hold one unencoded.
    const size_t last = text.substr(0, end).rfind('@');
    std::string_view userinfo = text.substr(start, last - start);
    // "name=value": a variable or an option names the value; a '=' after the ':' is the
    // password's own.
    if (const size_t eq = userinfo.find('=');
        eq != std::string_view::npos &&
        userinfo.substr(0, eq).find(':') == std::string_view::npos) {
      start += eq + 1;
      userinfo.remove_prefix(eq + 1);
    }
    const size_t colon = userinfo.find(':');
    // A userinfo holds no '/', '?' or '#': a path or a URL's rest does.
    if (userinfo.find_first_of("/?#") == std::string_view::npos &&
        colon != std::string_view::npos && colon > 0 && last + 1 < text.size() &&
        starts_host(text[last + 1])) {
      out.append(text.substr(copied, start - copied));
      out += "***";
      copied = last;
    }
    at = text.find('@', end);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  const size_t marker = url.find("://");
  if (marker == std::string_view::npos || marker == 0 || !is_ascii_letter(url.front()))
    return std::nullopt;
  for (char c : url.substr(0, marker)) {
    if (!is_scheme_char(c))
      return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = std::string(url.substr(0, marker));
  const size_t start = marker + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f')
      return std::nullopt;
  }
  std::string_view host_port = authority;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    host_port = authority.substr(at + 1);
  }
  if (!split_host_port(host_port, parts))
    return std::nullopt;
  parts.path = std::string(url.substr(end));
  return parts;
}

std::string url_host(std::string_view url) {
  auto parts = parse_url(url);
  return parts ? parts->host : std::string();
}

std::string url_origin(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts)
    return {};
  std::string origin = parts->scheme + "://" + parts->host;
  if (!parts->port.empty())
    origin += ":" + parts->port;
  return origin;
}

std::string hide_credentials(std::string_view text) {
  // Every userinfo, with a scheme or without, comes before an '@'.
  if (text.find('@') == std::string_view::npos)
    return std::string(text);
  return hide_bare_credentials(hide_url_credentials(text));
}

std::string url_without_credentials(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts || parts->userinfo.empty())
    return std::string(url);
  return url_origin(url) + parts->path;
}

std::string file_url(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    const char ch = static_cast<char>(c);
    if (is_ascii_letter(ch) || is_ascii_digit(ch) ||
        std::string_view("/._-~").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

}  // namespace corvane
