// Remote-URL patterns of capabilities, in the syntax of the URL Pattern standard, limited to the
// subset that capabilities use: literal text, backslash escapes ("\:" is a literal colon) and
// "*", which matches any run of characters. Every other piece of pattern syntax (groups "(" ")"
// and "{" "}", the modifiers "?" and "+", named groups such as ":id") is rejected with an error
// that names it, so a pattern never means less than it seems to.
//
// A pattern is a constructor string "scheme://hostname[:port][/pathname]", for example
// "https://ombrel.online/*" or "http://\[\:\:1\]:8080/*". It is matched against a parsed
// shell::url::Url component by component:
//   - protocol and hostname match the URL's scheme and serialised host (IPv6 in brackets);
//     literal text is compared exactly after canonicalisation (lower case, IPv6 and IPv4 in
//     their canonical forms), and a "*" matches any run;
//   - port: an empty port matches only a URL on the scheme's default port (a URL names no port
//     then), as in the standard, where "https://host/*" does not match "https://host:8443/";
//     a port equal to the scheme's default is the empty port; "*" matches any port;
//   - pathname matches the URL's percent-encoded path; a missing pathname is "/";
//   - user name, password, query and fragment are not given by such a pattern and match
//     anything.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/glob.hpp"
#include "shell/core/result.hpp"
#include "shell/core/url.hpp"

namespace shell::url_pattern {

class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view constructor_string);

  bool matches(const url::Url& url) const noexcept;

  const std::string& source() const noexcept { return source_; }
  const glob::Pattern& protocol() const noexcept { return protocol_; }
  const glob::Pattern& hostname() const noexcept { return hostname_; }
  const glob::Pattern& port() const noexcept { return port_; }
  const glob::Pattern& pathname() const noexcept { return pathname_; }

 private:
  UrlPattern(std::string source, glob::Pattern protocol, glob::Pattern hostname, glob::Pattern port,
             glob::Pattern pathname);

  std::string source_;
  glob::Pattern protocol_;
  glob::Pattern hostname_;
  glob::Pattern port_;
  glob::Pattern pathname_;
};

}  // namespace shell::url_pattern
