/*
 * Works out what a download request tells the server: its cookies, user agent and Referer. For a
 * host name the window's cookie store picks the cookies; for an IP address all cookies are
 * fetched, then filtered and sorted here. Either way they are joined into one header text, which
 * can be handed to the header builder with the user agent and the page address. The page address
 * counts only when its origin equals that of the web view. Values that cannot stand in a header
 * are left out and the request goes on without them.
 */
#include "app/download_request.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace app::download {
namespace {

bool is_http(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The text without every leading and trailing "[" and "]".
std::string_view strip_brackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

// An IP address read from text: its family and its bytes.
struct IpAddress {
  int family = 0;
  unsigned char bytes[16] = {};
  bool operator==(const IpAddress& other) const {
    return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

std::optional<IpAddress> read_ip(std::string_view text) {
  std::string owned(text);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  IpAddress address;
  if (inet_pton(AF_INET, owned.c_str(), address.bytes) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, owned.c_str(), address.bytes) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

// RFC 6265, section 5.1.4.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
  if (cookie_path == request_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // Here the request path is longer than the cookie path, so the index is in range. Cookie path
  // "/docs" matches "/docs/a" but not "/docsets", where the next character is "s".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

}  // namespace

bool is_valid_header_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the range test; the
    // cast lets UTF-8 text pass, while CR, LF and NUL are refused.
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c != 127);
  });
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c < 127);
  });
}

// The result keeps the path and query of `page_url`; the web view's address only confirms the
// origin. Any doubt, such as a missing or unreadable address, gives no Referer source.
std::optional<std::string> trusted_page_url(std::optional<std::string_view> page_url,
                                            const std::optional<shell::url::Url>& webview_url) {
  if (!page_url || !webview_url) return std::nullopt;
  auto parsed = shell::url::Url::parse(*page_url);
  if (!parsed) return std::nullopt;
  // Pages of the application's own scheme never give a Referer.
  if (!is_http(webview_url->scheme())) return std::nullopt;
  if (!(parsed->origin() == webview_url->origin())) return std::nullopt;
  return parsed->serialize();
}

HeaderMap build_download_headers(std::optional<std::string> cookie,
                                 std::optional<std::string_view> user_agent,
                                 std::optional<std::string_view> referer_source,
                                 const shell::url::Url& request_url) {
  HeaderMap headers;
  if (cookie) headers.emplace_back("Cookie", std::move(*cookie));
  if (user_agent && is_valid_header_value(*user_agent))
    headers.emplace_back("User-Agent", std::string(*user_agent));
  if (!referer_source) return headers;
  auto source = shell::url::Url::parse(*referer_source);
  if (!source || !is_http(source->scheme()) || !is_http(request_url.scheme())) return headers;

  std::string referer;
  if (source->origin() == request_url.origin()) {
    // The whole address without user name, password and fragment.
    referer = source->scheme() + "://" + source->host();
    if (source->port()) referer += ":" + std::to_string(*source->port());
    referer += source->path();
    if (source->query()) referer += "?" + *source->query();
  } else if (source->scheme() == "https" && request_url.scheme() == "http") {
    return headers;  // a downgrade tells nothing
  } else {
    // Another origin learns only scheme, host and port: the path and query of the page stay out.
    referer = source->origin().ascii_serialization() + "/";
  }
  if (is_valid_header_value(referer)) headers.emplace_back("Referer", std::move(referer));
  return headers;
}

bool is_ip_literal_host(std::string_view host) { return read_ip(strip_brackets(host)).has_value(); }

bool cookie_matches_ip_url(const shell::Cookie& cookie, const shell::url::Url& url,
                           std::int64_t now) {
  auto host = read_ip(strip_brackets(url.host()));
  if (!host || cookie.domain.empty()) return false;
  std::string_view domain = cookie.domain;
  if (domain.starts_with('.')) domain.remove_prefix(1);
  auto cookie_ip = read_ip(strip_brackets(domain));
  if (!cookie_ip || !(*cookie_ip == *host)) return false;
  if (cookie.secure && url.scheme() != "https") return false;
  // A cookie without an expiry passes; one that expires exactly at `now` is already dropped.
  if (cookie.expires && !(*cookie.expires > 0 && *cookie.expires > now)) return false;
  std::string_view path = cookie.path.starts_with('/') ? std::string_view(cookie.path) : "/";
  return path_matches(path, url.path());
}

std::size_t cookie_path_length(const shell::Cookie& cookie) {
  return cookie.path.empty() ? 1 : cookie.path.size();
}

// Longer paths come first, so "/a/b" precedes "/a". The strict comparison leaves equal lengths
// unordered, and the stable sort then keeps the order of the store.
bool compare_cookie_paths(const shell::Cookie& a, const shell::Cookie& b) {
  return cookie_path_length(a) > cookie_path_length(b);
}

std::string cookie_pair(const shell::Cookie& cookie) { return cookie.name + "=" + cookie.value; }

std::vector<shell::Cookie> cookies_for_ip_url(std::vector<shell::Cookie> all,
                                              const shell::url::Url& url, std::int64_t now) {
  std::vector<shell::Cookie> kept;
  for (auto& cookie : all)
    if (cookie_matches_ip_url(cookie, url, now)) kept.push_back(std::move(cookie));
  std::stable_sort(kept.begin(), kept.end(), compare_cookie_paths);
  return kept;
}

std::optional<std::string> join_cookie_header(const std::vector<shell::Cookie>& cookies) {
  if (cookies.empty()) return std::nullopt;
  std::string header;
  for (const auto& cookie : cookies) {
    // Each pair holds at least "=", so the header is empty only before the first one: two cookies
    // give "a=1; b=2".
    if (!header.empty()) header += "; ";
    header += cookie_pair(cookie);
  }
  // One bad cookie drops the whole header.
  if (!is_valid_header_value(header)) return std::nullopt;
  return header;
}

std::optional<std::string> cookie_header_for_url(const shell::WebviewWindow& window,
                                                 const shell::url::Url& url) {
  if (url.has_host() && is_ip_literal_host(url.host())) {
    // The store matches cookies by domain name only, so for an address it is asked for all of
    // them and the browser's rules are applied here.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // A clock set before 1970 makes expiry meaningless, so no cookies are sent.
    if (now < 0) return std::nullopt;
    auto all = window.cookies();
    if (!all) return std::nullopt;
    return join_cookie_header(cookies_for_ip_url(std::move(*all), url, now));
  }
  auto cookies = window.cookies_for_url(url.serialize());
  if (!cookies) return std::nullopt;
  return join_cookie_header(*cookies);
}

}  // namespace app::download
