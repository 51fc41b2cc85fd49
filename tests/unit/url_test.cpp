#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(Url, PartsHostAndOrigin) {
  struct Case {
    const char* url;
    std::optional<UrlParts> parts;
    const char* origin;
  } cases[] = {
      {"http://alice:s3cret@proxy:3128/x?y#z",
       UrlParts{"http", "alice:s3cret", "proxy", "3128", "/x?y#z"}, "http://proxy:3128"},
      {"https://github.com", UrlParts{"https", "", "github.com", "", ""}, "https://github.com"},
      {"git+https://Token@GitHub.com/a/b.git",
       UrlParts{"git+https", "Token", "GitHub.com", "", "/a/b.git"}, "git+https://GitHub.com"},
      {"socks5://[::1]:1080", UrlParts{"socks5", "", "[::1]", "1080", ""}, "socks5://[::1]:1080"},
      {"http://u:p@[fe80::1%25eth0]/", UrlParts{"http", "u:p", "[fe80::1%25eth0]", "", "/"},
       "http://[fe80::1%25eth0]"},
      {"http://h?q=a@b", UrlParts{"http", "", "h", "", "?q=a@b"}, "http://h"},
      {"http://h#a@b", UrlParts{"http", "", "h", "", "#a@b"}, "http://h"},
      // An unencoded '@' in a password: the host follows the last one.
      {"http://u:p@ss@h:1", UrlParts{"http", "u:p@ss", "h", "1", ""}, "http://h:1"},
      {"http://@h", UrlParts{"http", "", "h", "", ""}, "http://h"},
      {"http://h:65535", UrlParts{"http", "", "h", "65535", ""}, "http://h:65535"},
      {"http://h:65536", std::nullopt, ""},
      {"http://h:", std::nullopt, ""},
      {"http://h:3a", std::nullopt, ""},
      {"http://h:1:2", std::nullopt, ""},
      {"http://", std::nullopt, ""},
      {"http:///path", std::nullopt, ""},
      {"http://u@", std::nullopt, ""},
      {"http://:80", std::nullopt, ""},
      {"direct://", std::nullopt, ""},
      {"use-proxy:", std::nullopt, ""},
      {"proxy:3128", std::nullopt, ""},
      {"://h", std::nullopt, ""},
      {"1http://h", std::nullopt, ""},
      {"ht tp://h", std::nullopt, ""},
      {"http://a b/", std::nullopt, ""},
      {"http://[::1", std::nullopt, ""},
      {"http://[]:80", std::nullopt, ""},
      {"http://[::1]x", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = parse_url(c.url);
    ASSERT_EQ(parts.has_value(), c.parts.has_value());
    if (parts) {
      EXPECT_EQ(parts->scheme, c.parts->scheme);
      EXPECT_EQ(parts->userinfo, c.parts->userinfo);
      EXPECT_EQ(parts->host, c.parts->host);
      EXPECT_EQ(parts->port, c.parts->port);
      EXPECT_EQ(parts->path, c.parts->path);
    }
    EXPECT_EQ(url_host(c.url), c.parts ? c.parts->host : "");
    EXPECT_EQ(url_origin(c.url), c.origin);
  }
}

TEST(Url, HideCredentialsMasksEveryUserinfo) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"http://alice:s3cret@proxy:3128", "http://***@proxy:3128"},
      {"curl: (56) CONNECT via https_proxy=http://alice:s3cret@proxy:3128 failed",
       "curl: (56) CONNECT via https_proxy=http://***@proxy:3128 failed"},
      {"git+https://ghp_token@github.com/org/repo.git@v1",
       "git+https://***@github.com/org/repo.git@v1"},
      {"http://a:1@p https://b:2@q\tsocks5://c:3@[::1]:1080",
       "http://***@p https://***@q\tsocks5://***@[::1]:1080"},
      {"(http://u:p@h)", "(http://***@h)"},
      {"http://u:p@ss@h/x", "http://***@h/x"},
      {"http://\xC3\xBC:p@h", "http://***@h"},
      {"a://b://u:p@h", "a://b://***@h"},
      // No userinfo: something that cannot be in one comes before the '@'.
      {"https://host/path@x", "https://host/path@x"},
      {"https://host?q=a@b", "https://host?q=a@b"},
      {"https://host#a@b", "https://host#a@b"},
      {"see https://host and bob@example.com", "see https://host and bob@example.com"},
      {"url='https://host',user='a@b'", "url='https://host',user='a@b'"},
      {"url=\"https://host\",user=\"a@b\"", "url=\"https://host\",user=\"a@b\""},
      {"<https://host>@x", "<https://host>@x"},
      {"http://u:p\n@h", "http://u:p\n@h"},
      {"http://@h", "http://@h"},
      {"http://", "http://"},
      {"://u:p@h", "://***@h"},
      {"bob@example.com: no address here", "bob@example.com: no address here"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hide_credentials(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace corvane
