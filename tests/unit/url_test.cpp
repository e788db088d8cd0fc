#include "shell/core/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::url::Origin;
using shell::url::Url;

Url parse_ok(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.ok()) << text << ": " << (url.ok() ? "" : url.error().text());
  if (!url.ok()) return *Url::parse("http://parse-failed.invalid/");
  return std::move(url).value();
}

struct HrefCase {
  const char* input;
  const char* href;
};

TEST(Url, SerialisesTheWayTheEngineDoes) {
  const HrefCase cases[] = {
      // Cleaning, case and default ports.
      {"  HTTP://Example.COM:80/a/../b/./c?x#y \n", "http://example.com/b/c?x#y"},
      {"\x01https://ombrel.online:443/app\x1f", "https://ombrel.online/app"},
      {"ht\ttp://exa\nmple.com/p\r", "http://example.com/p"},
      {"http://ombrel.online:8080", "http://ombrel.online:8080/"},
      {"http://h.com:080/", "http://h.com/"},
      {"ws://h:80/s", "ws://h/s"},
      {"wss://h:443", "wss://h/"},
      {"ftp://h:21/f", "ftp://h/f"},
      {"https://h:80/", "https://h:80/"},
      // Special-scheme readings: slashes, backslashes, empty path.
      {"http:/h.com/x", "http://h.com/x"},
      {"http:////h.com/x", "http://h.com/x"},
      {"http:\\\\h.com\\a\\b?c\\d", "http://h.com/a/b?c\\d"},
      {"http://h.com?q", "http://h.com/?q"},
      {"http://h.com#f", "http://h.com/#f"},
      {"http://h.com/a/..", "http://h.com/"},
      {"http://h.com/a/%2e%2E/b", "http://h.com/b"},
      // Hosts.
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[FE80:0:0:0:0:0:0:1]/", "http://[fe80::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://exämple.com/", "http://xn--exmple-cua.com/"},
      // User information: the last "@" ends it.
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://user:pa:ss@h.com/", "http://user:pa%3Ass@h.com/"},
      {"http://:@h.com/", "http://h.com/"},
      // Percent-encoding per component.
      {"http://h.com/a b?c d#e f", "http://h.com/a%20b?c%20d#e%20f"},
      {"http://h.com/\"<>`{}?'\"#\"`", "http://h.com/%22%3C%3E%60%7B%7D?%27%22#%22%60"},
      {"http://h.com/é", "http://h.com/%C3%A9"},
      {"http://h.com/%zz", "http://h.com/%25zz"},
      // Other schemes.
      {"about:blank", "about:blank"},
      {"mailto:x@y", "mailto:x@y"},
      {"data:text/plain,hi", "data:text/plain,hi"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"file:///home/x", "file:///home/x"},
      {"file://localhost/etc", "file:///etc"},
      {"foo://Host/P", "foo://Host/P"},
      {"shell://localhost/index.html", "shell://localhost/index.html"},
  };
  for (const HrefCase& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().text();
    EXPECT_EQ(url->serialize(), c.href) << c.input;
    // What the module writes, it reads back unchanged.
    auto again = Url::parse(url->serialize());
    ASSERT_TRUE(again.ok()) << url->serialize();
    EXPECT_EQ(again->serialize(), c.href);
  }
}

// The text that is stored and loaded as the page had it (the last URL, the configured start
// address): only what the standard strips before parsing goes, escapes stay as written.
TEST(Url, StripsInputWithoutTouchingEscapes) {
  const struct {
    const char* input;
    const char* stripped;
  } cases[] = {
      {"https://a.test/s?sig=%41%zz%7E#%41", "https://a.test/s?sig=%41%zz%7E#%41"},
      {"  https://a.test/p%2Fq \n", "https://a.test/p%2Fq"},
      {"\x01\thttps://a.test/\ta\r\nb\x1f", "https://a.test/ab"},
      {"https://a.test/x y", "https://a.test/x y"},
      {" \x7f", "\x7f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::url::strip_input(c.input), c.stripped) << c.input;
}

TEST(Url, RefusesWhatTheEngineRefuses) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "relative URL without a base"},
      {"/relative/path", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://:80/", "empty host"},
      {"https://user@/", "empty host"},
      {"http://h:99999/", "invalid port number"},
      {"http://h:8a/", "invalid port number"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1.2.3.4]/", "invalid IPv6 address"},
      {"http://[fe80::1%25eth0]/", "invalid IPv6 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a%2Fb/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://09.1/", "invalid IPv4 address"},
  };
  for (const auto& [input, error] : cases) {
    auto url = Url::parse(input);
    ASSERT_FALSE(url.ok()) << input << " parsed as " << url->serialize();
    EXPECT_EQ(url.error().text(), error) << input;
  }
}

TEST(Url, Accessors) {
  const Url url = parse_ok("HTTPS://User:Pw@[::1]:8443/p/q?a=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "User");
  EXPECT_EQ(url.password(), "Pw");
  EXPECT_EQ(url.host(), "[::1]");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/p/q");
  EXPECT_EQ(url.query(), "a=1");
  EXPECT_EQ(url.fragment(), "frag");

  const Url plain = parse_ok("https://ombrel.online");
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.port_or_known_default(), 443);
  EXPECT_EQ(plain.path(), "/");
  EXPECT_EQ(plain.query(), std::nullopt);
  EXPECT_EQ(plain.fragment(), std::nullopt);
  // "?" and "#" with nothing after them are kept apart from their absence.
  EXPECT_EQ(parse_ok("http://h/?#").query(), "");
  EXPECT_EQ(parse_ok("http://h/?#").serialize(), "http://h/?#");

  const Url blank = parse_ok("about:blank");
  EXPECT_FALSE(blank.has_host());
  EXPECT_TRUE(blank.has_opaque_path());
  EXPECT_EQ(blank.path(), "blank");
  EXPECT_FALSE(parse_ok("file:///x").has_host());
  EXPECT_FALSE(parse_ok("file:///x").has_opaque_path());
}

TEST(Url, OriginsCompareAsTuplesOrNotAtAll) {
  const Origin a = parse_ok("https://ombrel.online/app").origin();
  EXPECT_EQ(a, parse_ok("HTTPS://Ombrel.Online:443/other?q").origin());
  EXPECT_NE(a, parse_ok("http://ombrel.online/app").origin());
  EXPECT_NE(a, parse_ok("https://ombrel.online:8443/app").origin());
  EXPECT_NE(a, parse_ok("https://www.ombrel.online/").origin());
  EXPECT_EQ(a.ascii_serialization(), "https://ombrel.online");
  EXPECT_EQ(parse_ok("http://[::1]:8080/").origin().ascii_serialization(), "http://[::1]:8080");

  // An opaque origin equals only itself (and its copies).
  const Url data = parse_ok("data:text/plain,x");
  const Origin opaque = data.origin();
  const Origin copy = opaque;
  EXPECT_TRUE(opaque.is_opaque());
  EXPECT_EQ(opaque, copy);
  EXPECT_NE(opaque, data.origin());
  EXPECT_NE(parse_ok("file:///x").origin(), parse_ok("file:///x").origin());
  EXPECT_EQ(opaque.ascii_serialization(), "null");
  EXPECT_NE(opaque, a);

  // A blob URL belongs to the origin that made it.
  EXPECT_EQ(parse_ok("blob:https://ombrel.online/0f1e").origin(), a);
  EXPECT_TRUE(parse_ok("blob:data:x").origin().is_opaque());
}

TEST(Url, JoinsReferencesLikeLinks) {
  const Url base = parse_ok("http://h.com/a/b/c?q#f");
  const HrefCase cases[] = {
      {"d", "http://h.com/a/b/d"},
      {"../d", "http://h.com/a/d"},
      {"../../../../d", "http://h.com/d"},
      {"/p/./../q", "http://h.com/q"},
      {"//x.org/y", "http://x.org/y"},
      {"\\\\x.org\\y", "http://x.org/y"},
      {"?z", "http://h.com/a/b/c?z"},
      {"#g", "http://h.com/a/b/c?q#g"},
      {"", "http://h.com/a/b/c?q"},
      {"  d e ", "http://h.com/a/b/d%20e"},
      {"http:d", "http://h.com/a/b/d"},
      {"http://Other.org:80", "http://other.org/"},
      {"https://other.org", "https://other.org/"},
      {"mailto:a@b", "mailto:a@b"},
  };
  for (const HrefCase& c : cases) {
    auto joined = base.join(c.input);
    ASSERT_TRUE(joined.ok()) << c.input << ": " << joined.error().text();
    EXPECT_EQ(joined->serialize(), c.href) << c.input;
  }

  const Url mail = parse_ok("mailto:x@y");
  EXPECT_EQ(mail.join("#f")->serialize(), "mailto:x@y#f");
  auto refused = mail.join("z");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "relative URL with a cannot-be-a-base base");
  EXPECT_EQ(base.join("//:1/").error().text(), "empty host");
}

TEST(Url, JoinsAgainstABaseWithoutHost) {
  // A URL without a host whose path starts with "//" keeps "/." in front of it, and every
  // reference resolves against it, though GUri cannot hold such a URL.
  const Url base = parse_ok("x:/..//h/../t?q#f");
  EXPECT_EQ(base.serialize(), "x:/.//t?q#f");
  const HrefCase cases[] = {
      {"", "x:/.//t?q"},           {"#g", "x:/.//t?q#g"},
      {"?z", "x:/.//t?z"},         {"a", "x:/.//a"},
      {"./a/../b", "x:/.//b"},     {"..", "x:/"},
      {"/p/../q?r#s", "x:/q?r#s"}, {"//host/p", "x://host/p"},
  };
  for (const HrefCase& c : cases) {
    auto joined = base.join(c.input);
    ASSERT_TRUE(joined.ok()) << c.input << ": " << joined.error().text();
    EXPECT_EQ(joined->serialize(), c.href) << c.input;
  }
  EXPECT_EQ(parse_ok("x:/a/b").join("c")->serialize(), "x:/a/c");
  EXPECT_EQ(parse_ok("x:/a/b").join("../../../c")->serialize(), "x:/c");
}

}  // namespace
