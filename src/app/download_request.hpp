// What a download request carries so that the site sees it as coming from the signed-in page:
// the page's cookies from the web view's own store, its user agent, and a Referer that tells no
// more than a browser would (strict-origin-when-cross-origin). Module app::invoke.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/url.hpp"
#include "shell/window/window.hpp"

namespace app::download {

// Request headers in the order they are sent.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// A header value: every byte a tab or 32..255 except 127.
bool is_valid_header_value(std::string_view text);
// Text that a header value converts to: every byte a tab or visible ASCII (32..126).
bool is_visible_ascii(std::string_view text);

// The page URL the page reported, when the web view's current page has its origin and is an
// http(s) page; written as the URL parser normalises it.
std::optional<std::string> trusted_page_url(std::optional<std::string_view> page_url,
                                            const std::optional<shell::url::Url>& webview_url);

// Cookie, User-Agent and Referer, in that order, each only when it can be sent.
HeaderMap build_download_headers(std::optional<std::string> cookie,
                                 std::optional<std::string_view> user_agent,
                                 std::optional<std::string_view> referer_source,
                                 const shell::url::Url& request_url);

// The Cookie header for `url` from the window's cookie store; none when there is nothing to
// send or the store cannot be read.
std::optional<std::string> cookie_header_for_url(const shell::WebviewWindow& window,
                                                 const shell::url::Url& url);

// The pieces of the cookie rule for IP-literal hosts, whose cookies the store does not match by
// itself.
bool is_ip_literal_host(std::string_view host);
bool cookie_matches_ip_url(const shell::Cookie& cookie, const shell::url::Url& url,
                           std::int64_t now);
std::size_t cookie_path_length(const shell::Cookie& cookie);
bool compare_cookie_paths(const shell::Cookie& a, const shell::Cookie& b);
std::string cookie_pair(const shell::Cookie& cookie);
// Cookies of an IP-literal URL from the whole store: matching ones, longest path first.
std::vector<shell::Cookie> cookies_for_ip_url(std::vector<shell::Cookie> all,
                                              const shell::url::Url& url, std::int64_t now);
// "a=1; b=2", or none when there are no cookies or the text is not a valid header value.
std::optional<std::string> join_cookie_header(const std::vector<shell::Cookie>& cookies);

}  // namespace app::download
