#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

struct UrlCase {
  const char* name;
  const char* url;
  std::optional<UrlParts> parts;
  const char* origin;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.name << " [" << c.url << "]";
}

const UrlCase kUrlCases[] = {
    {"EveryPart", "http://alice:s3cret@proxy:3128/x?y#z",
     UrlParts{"http", "alice:s3cret", "proxy", "3128", "/x?y#z"}, "http://proxy:3128"},
    {"HostAlone", "https://github.com", UrlParts{"https", "", "github.com", "", ""},
     "https://github.com"},
    {"SchemeWithAPlusAndAToken", "git+https://Token@GitHub.com/a/b.git",
     UrlParts{"git+https", "Token", "GitHub.com", "", "/a/b.git"}, "git+https://GitHub.com"},
    {"Ipv6WithPort", "socks5://[::1]:1080", UrlParts{"socks5", "", "[::1]", "1080", ""},
     "socks5://[::1]:1080"},
    {"Ipv6WithAZone", "http://u:p@[fe80::1%25eth0]/",
     UrlParts{"http", "u:p", "[fe80::1%25eth0]", "", "/"}, "http://[fe80::1%25eth0]"},
    {"AtSignInTheQuery", "http://h?q=a@b", UrlParts{"http", "", "h", "", "?q=a@b"}, "http://h"},
    {"AtSignInTheFragment", "http://h#a@b", UrlParts{"http", "", "h", "", "#a@b"}, "http://h"},
    // An unencoded '@' in a password: the host follows the last one.
    {"UnencodedAtSignInThePassword", "http://u:p@ss@h:1", UrlParts{"http", "u:p@ss", "h", "1", ""},
     "http://h:1"},
    {"EmptyUserinfo", "http://@h", UrlParts{"http", "", "h", "", ""}, "http://h"},
    {"LargestPort", "http://h:65535", UrlParts{"http", "", "h", "65535", ""}, "http://h:65535"},
    {"PortTooLarge", "http://h:65536", std::nullopt, ""},
    {"EmptyPort", "http://h:", std::nullopt, ""},
    {"PortNotANumber", "http://h:3a", std::nullopt, ""},
    {"TwoPorts", "http://h:1:2", std::nullopt, ""},
    {"NoHost", "http://", std::nullopt, ""},
    {"NoHostBeforeThePath", "http:///path", std::nullopt, ""},
    {"UserinfoWithoutHost", "http://u@", std::nullopt, ""},
    {"PortWithoutHost", "http://:80", std::nullopt, ""},
    {"DirectIsNoAddress", "direct://", std::nullopt, ""},
    {"NoAuthority", "use-proxy:", std::nullopt, ""},
    {"HostAndPortWithoutScheme", "proxy:3128", std::nullopt, ""},
    {"EmptyScheme", "://h", std::nullopt, ""},
    {"SchemeStartingWithADigit", "1http://h", std::nullopt, ""},
    {"SpaceInTheScheme", "ht tp://h", std::nullopt, ""},
    {"SpaceInTheHost", "http://a b/", std::nullopt, ""},
    {"UnclosedBracket", "http://[::1", std::nullopt, ""},
    {"EmptyBrackets", "http://[]:80", std::nullopt, ""},
    {"TextAfterTheBracket", "http://[::1]x", std::nullopt, ""},
    {"Empty", "", std::nullopt, ""},
};

class UrlParsing : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParsing, PartsHostAndOrigin) {
  const UrlCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Addresses, UrlParsing, ::testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
