/*
 * Checks what a download request may reveal: which page address may serve as its source, which
 * Referer, Cookie and User-Agent headers it carries, and which stored cookies go to a host that is
 * an IP address. Cookies are first filtered and ordered for the request's address and then joined
 * into one header value. The functions get their input, the current time included, as arguments,
 * so the tables need no network and no cookie store.
 */
#include "app/download_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/download.hpp"

using app::download::HeaderMap;
using shell::url::Url;

namespace {

// Failure is recorded with EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

// An absent result means that no Referer is sent at all, which is not the same as an empty one.
std::optional<std::string> referer_of(const HeaderMap& headers) {
  for (const auto& [name, value] : headers)
    if (name == "Referer") return value;
  return std::nullopt;
}

// The defaults describe a cookie with no path, allowed over plain http and without an expiry time.
shell::Cookie cookie(std::string name, std::string value, std::string domain, std::string path = "",
                     bool secure = false, std::optional<std::int64_t> expires = std::nullopt) {
  shell::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = std::move(path);
  c.secure = secure;
  c.expires = expires;
  return c;
}

// A fixed time keeps the expiry rows independent of the clock: kNow - 1 has expired and kNow + 60
// has not.
constexpr std::int64_t kNow = 1'800'000'000;

}  // namespace

TEST(TrustedPageUrl, OnlyThePageOfTheWebviewsOrigin) {
  struct Case {
    std::optional<std::string> page;
    std::optional<std::string> webview;
    std::optional<std::string> trusted;
  } cases[] = {
      {"https://a.example/p/q?x=1#frag", "https://a.example/other",
       "https://a.example/p/q?x=1#frag"},
      {"HTTPS://A.example:443/p", "https://a.example/", "https://a.example/p"},
      {"https://a.example:8443/p", "https://a.example/", std::nullopt},
      {"https://b.example/p", "https://a.example/", std::nullopt},
      {"http://a.example/p", "https://a.example/", std::nullopt},
      {"shell://localhost/index.html", "shell://localhost/index.html", std::nullopt},
      {"not a url", "https://a.example/", std::nullopt},
      {std::nullopt, "https://a.example/", std::nullopt},
      {"https://a.example/p", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Url> webview;
    if (c.webview) webview = url(*c.webview);
    // The view points into the table row, which outlives the call.
    std::optional<std::string_view> page;
    if (c.page) page = *c.page;
    EXPECT_EQ(app::download::trusted_page_url(page, webview), c.trusted)
        << c.page.value_or("(none)");
  }
}

TEST(DownloadHeaders, RefererRules) {
  struct Case {
    std::string source, request;
    std::optional<std::string> referer;
  } cases[] = {
      // Same origin: the whole page address without fragment and credentials.
      {"https://a.example/docs/page?x=1#top", "https://a.example/f/a.pdf",
       "https://a.example/docs/page?x=1"},
      {"https://user:pw@a.example/page", "https://a.example/f", "https://a.example/page"},
      {"http://127.0.0.1:8080/p?q", "http://127.0.0.1:8080/f", "http://127.0.0.1:8080/p?q"},
      // Across origins: the origin and "/" only.
      {"https://a.example/docs/page?x=1", "https://b.example/f", "https://a.example/"},
      {"http://a.example:8080/page", "https://b.example/f", "http://a.example:8080/"},
      {"https://a.example/page", "https://a.example:8443/f", "https://a.example/"},
      // A downgrade tells nothing, to another host or to the same one.
      {"https://a.example/page", "http://b.example/f", std::nullopt},
      {"https://a.example/page", "http://a.example/f", std::nullopt},
      // Not a web address.
      {"ftp://a.example/page", "https://a.example/f", std::nullopt},
      {"nonsense", "https://a.example/f", std::nullopt},
  };
  for (const auto& c : cases) {
    auto headers =
        app::download::build_download_headers(std::nullopt, std::nullopt, c.source, url(c.request));
    EXPECT_EQ(referer_of(headers), c.referer) << c.source << " -> " << c.request;
  }
}

TEST(DownloadHeaders, OrderAndInvalidValues) {
  auto headers = app::download::build_download_headers(
      "a=1; b=2", "Agent/1.0", "https://a.example/p", url("https://a.example/f"));
  HeaderMap expected = {
      {"Cookie", "a=1; b=2"}, {"User-Agent", "Agent/1.0"}, {"Referer", "https://a.example/p"}};
  EXPECT_EQ(headers, expected);
  // A user agent with a line break is left out without error; no user agent, no header.
  headers = app::download::build_download_headers(std::nullopt, "Agent\r\nX-Evil: 1", std::nullopt,
                                                  url("https://a.example/f"));
  // The value is dropped whole, not cut at the line break, so the text after the break cannot
  // become a header of its own.
  EXPECT_TRUE(headers.empty());
  headers = app::download::build_download_headers(std::nullopt, std::nullopt, std::nullopt,
                                                  url("https://a.example/f"));
  EXPECT_TRUE(headers.empty());
  // Latin-1 bytes and tabs are valid header values; DEL and controls are not.
  EXPECT_TRUE(app::download::is_valid_header_value("caf\xe9\tx"));
  EXPECT_FALSE(app::download::is_valid_header_value("a\x7f"));
  EXPECT_FALSE(app::download::is_valid_header_value("a\nb"));
  // The visible ASCII test is the stricter of the two: it refuses the Latin-1 byte that
  // is_valid_header_value accepts.
  EXPECT_FALSE(app::download::is_visible_ascii("caf\xe9"));
}

TEST(IpCookies, MatchingTable) {
  // A leading dot in the domain and brackets around an IPv6 address are ignored, and the port
  // plays no part. The path matches at whole segments: "/app" covers "/app/x" but not
  // "/application". A missing path, or one without a leading slash, counts as "/". An expiry of 0
  // is a time long past, not a mark for "no expiry". Names are not resolved, so a cookie for
  // localhost does not go to 127.0.0.1.
  struct Case {
    shell::Cookie cookie;
    std::string request;
    bool sent;
  } cases[] = {
      {cookie("s", "1", ".127.0.0.1", "/app"), "http://127.0.0.1/app", true},
      {cookie("s", "1", ".127.0.0.1", "/app"), "http://127.0.0.1/app/x", true},
      {cookie("s", "1", ".127.0.0.1", "/app"), "http://127.0.0.1/application", false},
      {cookie("s", "1", ".127.0.0.1", "/app"), "http://127.0.0.1/", false},
      {cookie("s", "1", "127.0.0.1", "/app/"), "http://127.0.0.1/app/x", true},
      {cookie("s", "1", "127.0.0.1"), "http://127.0.0.1:8080/any/path", true},
      {cookie("s", "1", "127.0.0.1", "relative"), "http://127.0.0.1/x", true},  // path "/"
      {cookie("s", "1", "127.0.0.1", "/", true), "http://127.0.0.1/", false},
      {cookie("s", "1", "127.0.0.1", "/", true), "https://127.0.0.1/", true},
      {cookie("s", "1", "127.0.0.1", "/", false, kNow - 1), "http://127.0.0.1/", false},
      {cookie("s", "1", "127.0.0.1", "/", false, kNow + 60), "http://127.0.0.1/", true},
      {cookie("s", "1", "127.0.0.1", "/", false, 0), "http://127.0.0.1/", false},
      {cookie("s", "1", "::1"), "http://[::1]/", true},
      {cookie("s", "1", "[::1]"), "http://[::1]/", true},
      {cookie("s", "1", "127.0.0.1"), "http://[::1]/", false},
      {cookie("s", "1", "localhost"), "http://127.0.0.1/", false},
      {cookie("s", "1", ""), "http://127.0.0.1/", false},
      {cookie("s", "1", "127.0.0.2"), "http://127.0.0.1/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::download::cookie_matches_ip_url(c.cookie, url(c.request), kNow), c.sent)
        << c.cookie.domain << c.cookie.path << " " << c.request;
}

TEST(IpCookies, LongestPathFirstThenStoreOrder) {
  std::vector<shell::Cookie> all = {
      cookie("root", "1", "127.0.0.1", "/"),      cookie("app", "2", "127.0.0.1", "/app"),
      cookie("other", "x", "10.0.0.1", "/app/x"), cookie("deep", "3", "127.0.0.1", "/app/x"),
      cookie("none", "4", "127.0.0.1", ""),
  };
  auto kept = app::download::cookies_for_ip_url(all, url("http://127.0.0.1/app/x/y"), kNow);
  EXPECT_EQ(app::download::join_cookie_header(kept), "deep=3; app=2; root=1; none=4");
  EXPECT_TRUE(app::download::is_ip_literal_host("127.0.0.1"));
  // The host is given as it stands in a URL, with the brackets around an IPv6 address.
  EXPECT_TRUE(app::download::is_ip_literal_host("[::1]"));
  EXPECT_FALSE(app::download::is_ip_literal_host("localhost"));
}

TEST(CookieHeader, JoinAndOneBadCookieDropsAll) {
  EXPECT_EQ(app::download::join_cookie_header({cookie("a", "1", "x"), cookie("b", "2", "x")}),
            "a=1; b=2");
  // No cookies give no value rather than an empty one, so the caller can leave the header out.
  EXPECT_EQ(app::download::join_cookie_header({}), std::nullopt);
  // The control character in b also costs the valid cookie a: a partial header is never produced.
  EXPECT_EQ(app::download::join_cookie_header({cookie("a", "1", "x"), cookie("b", "2\x01", "x")}),
            std::nullopt);
  // Quotes and spaces inside a value are passed on unchanged.
  EXPECT_EQ(app::download::join_cookie_header({cookie("q", "\"quoted value\"", "x")}),
            "q=\"quoted value\"");
}

TEST(DownloadStatus, ReasonPhrases) {
  EXPECT_EQ(app::download::status_with_reason(404), "404 Not Found");
  EXPECT_EQ(app::download::status_with_reason(302), "302 Found");
  EXPECT_EQ(app::download::status_with_reason(500), "500 Internal Server Error");
  // A code without a known phrase still gives a text that can be shown, with the number in front.
  EXPECT_EQ(app::download::status_with_reason(599), "599 <unknown status code>");
}
