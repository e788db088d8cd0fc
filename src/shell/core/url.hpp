// URLs as the web engine sees them. GLib's GUri splits the text into components, converts
// international domain names and resolves references; this module adds the behaviours of the
// WHATWG URL standard that the application relies on and that GUri, an RFC 3986 parser, does
// not have:
//   - leading and trailing C0 controls and spaces are stripped, tab, CR and LF removed anywhere;
//   - scheme and host are lower case, a port equal to the scheme's default is dropped;
//   - the special schemes (http, https, ws, wss, ftp, file) treat "\" as "/" before the query,
//     ignore any number of slashes after "scheme:", need a host (file excepted) and serialise an
//     empty path as "/"; the last "@" of the authority ends the user information;
//   - hosts are validated: forbidden characters, numeric IPv4 forms ("0x7f.1" is 127.0.0.1),
//     IPv6 addresses in canonical form between square brackets;
//   - characters that the standard percent-encodes are percent-encoded in each component;
//   - origins are tuples for http, https, ws, wss and ftp, and opaque otherwise.
// Known differences from the standard, none of which changes what a URL points to or its
// origin: percent-encoded unreserved characters are decoded ("%41" reads "A", as RFC 3986
// allows) and other escapes are written with upper-case digits, a "%" that starts no escape is
// written "%25", spaces in opaque paths ("javascript:a b") are written "%20", and hosts of
// non-special schemes are kept as GUri decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell::url {

// `text` as the URL standard reads it before parsing: without leading and trailing C0 controls
// and spaces, and without tab, CR and LF anywhere. Nothing else changes, percent-escapes
// included, so an address stored or handed on in this form means to the engine exactly what
// the text did.
std::string strip_input(std::string_view text);

// True for the schemes the URL standard calls special.
bool is_special_scheme(std::string_view scheme) noexcept;
// 80 for http and ws, 443 for https and wss, 21 for ftp; none for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// The origin of a URL. A tuple origin (scheme, host, port) compares by value; an opaque origin
// equals only copies of itself, never another opaque origin, even one made from the same URL.
class Origin {
 public:
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);
  static Origin opaque();

  bool is_opaque() const noexcept { return opaque_id_ != 0; }
  const std::string& scheme() const noexcept { return scheme_; }
  const std::string& host() const noexcept { return host_; }
  std::optional<std::uint16_t> port() const noexcept { return port_; }

  // "https://host" or "https://host:port" for a tuple, "null" for an opaque origin.
  std::string ascii_serialization() const;

  friend bool operator==(const Origin& a, const Origin& b) noexcept;

 private:
  Origin() = default;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

class Url {
 public:
  // Parses an absolute URL. Errors: "relative URL without a base", "empty host",
  // "invalid port number", "invalid domain character", "invalid IPv4 address",
  // "invalid IPv6 address", "invalid international domain name".
  static Result<Url> parse(std::string_view text);
  // Resolves `reference` against `base`, as a link on a page at `base` would.
  static Result<Url> join(const Url& base, std::string_view reference);
  Result<Url> join(std::string_view reference) const { return join(*this, reference); }

  // The whole URL (the standard's href).
  const std::string& serialize() const noexcept { return href_; }

  const std::string& scheme() const noexcept { return scheme_; }
  // Percent-encoded; empty when there is none.
  const std::string& username() const noexcept { return username_; }
  const std::string& password() const noexcept { return password_; }
  // The serialised host: a lower-case domain, dotted IPv4, or an IPv6 address in square
  // brackets. Empty when the URL has no host (or the empty host of a file URL).
  const std::string& host() const noexcept { return host_; }
  bool has_host() const noexcept { return !host_.empty(); }
  // The explicit port; none when the URL names none or names the scheme's default.
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  // The explicit port, else the scheme's default port.
  std::optional<std::uint16_t> port_or_known_default() const noexcept;
  const std::string& path() const noexcept { return path_; }
  // Without the leading "?" and "#"; none when the URL has no "?" or "#" at all.
  const std::optional<std::string>& query() const noexcept { return query_; }
  const std::optional<std::string>& fragment() const noexcept { return fragment_; }

  bool is_special() const noexcept { return is_special_scheme(scheme_); }
  // A URL such as "mailto:x@y" or "about:blank": no authority and a path without a leading "/".
  bool has_opaque_path() const noexcept { return !has_authority_ && path_.rfind('/', 0) != 0; }

  // A new opaque origin for schemes other than http(s), ws(s) and ftp; "blob:" URLs take the
  // origin of the URL they wrap.
  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  Url() = default;
  friend struct UrlBuilder;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  bool has_authority_ = false;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

}  // namespace shell::url
