#include "shell/core/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::url::Url;
using shell::url_pattern::UrlPattern;

struct MatchCase {
  const char* pattern;
  std::vector<const char*> matching;
  std::vector<const char*> not_matching;
};

TEST(UrlPattern, MatchesComponentWise) {
  const MatchCase cases[] = {
      {"https://ombrel.online/*",
       {"https://ombrel.online/", "https://ombrel.online/app?x=1#y", "https://ombrel.online:443/a",
        "https://user:pw@ombrel.online/a", "HTTPS://OMBREL.ONLINE/deep/path/"},
       {"http://ombrel.online/", "https://ombrel.online:8443/", "https://evil.online/",
        "https://ombrel.online.evil.com/", "https://sub.ombrel.online/", "wss://ombrel.online/",
        "https://evil.com/https://ombrel.online/"}},
      {"http://\\[\\:\\:1\\]:8080/*",
       {"http://[::1]:8080/", "http://[0:0::1]:8080/x"},
       {"http://[::1]/", "http://[::2]:8080/", "http://localhost:8080/"}},
      // Literal text is compared in canonical form: case, default port, IPv4 forms.
      {"https://Ombrel.Online:443/app/*",
       {"https://ombrel.online/app/x", "https://ombrel.online/app/"},
       {"https://ombrel.online/app", "https://ombrel.online/other"}},
      {"http://0x7f.1:80/*", {"http://127.0.0.1/"}, {"http://127.0.0.2/"}},
      {"https://*.example.com/*",
       {"https://a.example.com/", "https://a.b.example.com/x"},
       {"https://example.com/", "https://a.example.org/"}},
      {"*://h.com:*/*", {"http://h.com/", "https://h.com:9/x", "ftp://h.com/"}, {"https://g.com/"}},
      // Without a pathname only "/" matches; escapes make syntax characters literal.
      {"https://h.com", {"https://h.com", "https://h.com/?q"}, {"https://h.com/x"}},
      {"https://h.com/a\\*b", {"https://h.com/a*b"}, {"https://h.com/axb"}},
      {"https://h.com/a\\(1\\)", {"https://h.com/a(1)"}, {"https://h.com/a1"}},
  };
  for (const MatchCase& c : cases) {
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().text();
    for (const char* text : c.matching) {
      auto url = Url::parse(text);
      ASSERT_TRUE(url.ok()) << text;
      EXPECT_TRUE(pattern->matches(*url)) << c.pattern << " should match " << text;
    }
    for (const char* text : c.not_matching) {
      auto url = Url::parse(text);
      ASSERT_TRUE(url.ok()) << text;
      EXPECT_FALSE(pattern->matches(*url)) << c.pattern << " should not match " << text;
    }
  }
}

TEST(UrlPattern, RefusesSyntaxOutsideTheSubsetNamingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.com/(a|b)", "\"(\""},
      {"https://h.com/a)", "\")\""},
      {"https://h.com/{a}?", "\"{\""},
      {"https://h.com/a}", "\"}\""},
      {"https://h.com/a?", "\"?\""},
      {"https://h.com/a+", "\"+\""},
      {"https://h.com/:id/*", "\":id\" is a named group"},
      {"https://h.com/#top", "fragment"},
      {"https://h.com/\\", "lone backslash"},
      {"h.com/*", "scheme://host/path"},
      {"https:/h.com/*", "scheme://host/path"},
      {"https:///x", "no host name"},
      {"https://user@h.com/*", "user names and passwords"},
      {"https://h.com:99999/*", "\"99999\" is not a port number"},
      {"https://h.com:8a/*", "is not a port number"},
      {"https://h\\/x.com/*", "host name is not valid"},
      {"https://a b.com/*", "host name is not valid: invalid domain character"},
      {"ht_tp://h.com/*", "scheme is not valid"},
  };
  for (const auto& [text, fragment] : cases) {
    auto pattern = UrlPattern::parse(text);
    ASSERT_FALSE(pattern.ok()) << text;
    const std::string& error = pattern.error().text();
    EXPECT_NE(error.find(fragment), std::string::npos) << text << ": " << error;
    EXPECT_EQ(error.rfind("invalid remote URL pattern \"" + std::string(text) + "\": ", 0), 0u)
        << error;
  }
}

}  // namespace
