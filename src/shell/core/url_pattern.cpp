/*
 * Turns a URL pattern given as text into four glob patterns, for scheme, host, port and path, and
 * tests parsed URLs against them. Parsing first reads the text into units that remember which
 * characters were escaped, then splits the units at the unescaped ":" and "/". Literal hosts and
 * ports are rewritten into the form url::Url produces, because matching compares them with a Url's
 * components. Anything outside the supported syntax is refused with an error rather than read as
 * literal text.
 */
#include "shell/core/url_pattern.hpp"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace shell::url_pattern {
namespace {

// One character of the pattern after escapes are read, or a wildcard.
struct Unit {
  char c = 0;
  bool escaped = false;
  // Keeps a real wildcard apart from an escaped star: "*" sets this flag, while "\*" gives c ==
  // '*' with only escaped set.
  bool wildcard = false;

  // True only for a character that acts as syntax, so "\:" or "\/" never splits the pattern.
  bool is(char wanted) const noexcept { return !escaped && !wildcard && c == wanted; }
};
using Units = std::vector<Unit>;

constexpr std::string_view kSubset = "only literal text, backslash escapes and \"*\" are supported";

Error pattern_error(std::string_view source, const std::string& reason) {
  return Error(ErrorKind::InvalidInput,
               "invalid remote URL pattern \"" + std::string(source) + "\": " + reason);
}

bool is_name_start(char c) noexcept {
  // Bytes from 0x80 up count as name characters, which covers every non-ASCII UTF-8 letter. The
  // cast is needed because char may be signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_part(char c) noexcept { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Reads escapes and wildcards and refuses every piece of syntax outside the subset.
Result<Units> read_units(std::string_view source) {
  Units units;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      if (i + 1 == source.size()) return pattern_error(source, "it ends with a lone backslash");
      // The increment consumes the escaped character here, so the checks below never see it as
      // syntax.
      units.push_back({source[++i], true, false});
      continue;
    }
    if (c == '*') {
      units.push_back({'*', false, true});
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '?' || c == '+') {
      return pattern_error(source, "\"" + std::string(1, c) +
                                       "\" is pattern syntax that is not supported (" +
                                       std::string(kSubset) + ")");
    }
    // A colon is refused only before a name character, so "://" and ":8080" pass. The test knows
    // nothing of brackets: an IPv6 colon before a letter has to be escaped, as in "[:\:a]".
    if (c == ':' && i + 1 < source.size() && is_name_start(source[i + 1])) {
      std::size_t end = i + 1;
      while (end < source.size() && is_name_part(source[end])) ++end;
      return pattern_error(source, "\"" + std::string(source.substr(i, end - i)) +
                                       "\" is a named group, which is not supported (" +
                                       std::string(kSubset) + ")");
    }
    if (c == '#') {
      return pattern_error(source,
                           "a fragment (\"#\") is not supported (" + std::string(kSubset) + ")");
    }
    units.push_back({c, false, false});
  }
  return units;
}

// An empty list counts as literal, so callers that need some text must check for that too.
bool is_literal(const Units& units) noexcept {
  for (const Unit& u : units) {
    if (u.wildcard) return false;
  }
  return true;
}

// Drops the escapes. Call it only when is_literal() holds, since a wildcard would come out as a
// plain "*".
std::string literal_text(const Units& units) {
  std::string text;
  for (const Unit& u : units) text.push_back(u.c);
  return text;
}

std::string escaped_text(const Units& units) {
  std::string text;
  for (const Unit& u : units) {
    if (u.wildcard) {
      text += '*';
    } else {
      if (u.escaped) text += '\\';
      text += u.c;
    }
  }
  return text;
}

void lower_literals(Units& units) {
  for (Unit& u : units) {
    if (!u.wildcard && u.c >= 'A' && u.c <= 'Z') u.c = static_cast<char>(u.c + 32);
  }
}

// Joins neighbouring characters into one Literal token and a run of wildcards into one AnyRun:
// "a**b" becomes "a", AnyRun, "b". The tokens come from the units, so an escaped star stays
// literal.
glob::Pattern to_glob(const Units& units) {
  std::vector<glob::Pattern::Token> tokens;
  for (const Unit& u : units) {
    if (u.wildcard) {
      if (tokens.empty() || tokens.back().kind != glob::Pattern::Token::Kind::AnyRun) {
        tokens.push_back({glob::Pattern::Token::Kind::AnyRun, {}});
      }
      continue;
    }
    if (tokens.empty() || tokens.back().kind != glob::Pattern::Token::Kind::Literal) {
      tokens.push_back({glob::Pattern::Token::Kind::Literal, {}});
    }
    tokens.back().text.push_back(u.c);
  }
  return glob::Pattern::from_tokens(escaped_text(units), std::move(tokens));
}

Units literal_units(std::string_view text) {
  Units units;
  for (char c : text) units.push_back({c, false, false});
  return units;
}

}  // namespace

UrlPattern::UrlPattern(std::string source, glob::Pattern protocol, glob::Pattern hostname,
                       glob::Pattern port, glob::Pattern pathname)
    : source_(std::move(source)),
      protocol_(std::move(protocol)),
      hostname_(std::move(hostname)),
      port_(std::move(port)),
      pathname_(std::move(pathname)) {}

Result<UrlPattern> UrlPattern::parse(std::string_view source) {
  auto read = read_units(source);
  if (!read) return std::move(read).error();
  const Units& units = *read;

  // Protocol: everything before the first unescaped ":", which must be followed by "//".
  std::size_t i = 0;
  while (i < units.size() && !units[i].is(':')) ++i;
  // The bound is tested first so that both slash lookups stay inside the list.
  if (i == 0 || i + 2 >= units.size() || !units[i + 1].is('/') || !units[i + 2].is('/')) {
    return pattern_error(source, "it must have the form scheme://host/path");
  }
  Units protocol(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(i));
  lower_literals(protocol);
  for (const Unit& u : protocol) {
    const bool scheme_char = (u.c >= 'a' && u.c <= 'z') || (u.c >= '0' && u.c <= '9') ||
                             u.c == '+' || u.c == '-' || u.c == '.';
    if (!u.wildcard && !scheme_char) return pattern_error(source, "the scheme is not valid");
  }

  // Authority: up to the first unescaped "/". The port starts at the first unescaped ":" that is
  // not inside an IPv6 literal's brackets.
  std::size_t authority_begin = i + 3;
  std::size_t authority_end = authority_begin;
  while (authority_end < units.size() && !units[authority_end].is('/')) ++authority_end;
  Units hostname;
  Units port;
  bool in_brackets = false;
  bool in_port = false;
  for (std::size_t k = authority_begin; k < authority_end; ++k) {
    const Unit& u = units[k];
    if (u.is('@')) {
      return pattern_error(source, "user names and passwords are not supported");
    }
    if (!in_port && u.is(':') && !in_brackets) {
      in_port = true;
      continue;
    }
    // Compares c directly rather than through is(), so escaped brackets also protect the colons
    // between them.
    if (u.c == '[' && !u.wildcard) in_brackets = true;
    if (u.c == ']' && !u.wildcard) in_brackets = false;
    (in_port ? port : hostname).push_back(u);
  }
  if (hostname.empty()) return pattern_error(source, "it has no host name");

  // Canonical forms, so that literal text compares with what the URL parser produces.
  const bool protocol_literal = is_literal(protocol);
  const std::string scheme = protocol_literal ? literal_text(protocol) : std::string();
  if (is_literal(hostname) && protocol_literal && url::is_special_scheme(scheme)) {
    // The URL parser would read these as the end of the host and quietly drop the rest.
    if (literal_text(hostname).find_first_of("\\/?#@") != std::string::npos) {
      return pattern_error(source, "the host name is not valid");
    }
    auto canonical = url::Url::parse(scheme + "://" + literal_text(hostname) + "/");
    if (!canonical) {
      return pattern_error(source, "the host name is not valid: " + canonical.error().text());
    }
    hostname = literal_units(canonical->host());
  } else {
    lower_literals(hostname);
  }
  if (is_literal(port) && !port.empty()) {
    const std::string text = literal_text(port);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer refuses trailing text such as "80a", and ec catches numbers too
    // large for unsigned.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
      return pattern_error(source, "the port \"" + text + "\" is not a port number");
    }
    const bool is_default = protocol_literal && url::default_port(scheme) == value;
    port = is_default ? Units{} : literal_units(std::to_string(value));
  }

  // The path keeps its leading "/" and is not canonicalised, so its literals must be written as
  // Url::path() gives them, percent-escapes included.
  Units pathname(units.begin() + static_cast<std::ptrdiff_t>(authority_end), units.end());
  if (pathname.empty()) pathname = literal_units("/");

  return UrlPattern(std::string(source), to_glob(protocol), to_glob(hostname), to_glob(port),
                    to_glob(pathname));
}

// All four components must match. User information, query and fragment are not looked at, so URLs
// that differ only there get the same answer. A URL without an explicit port is tested as empty
// text.
bool UrlPattern::matches(const url::Url& url) const noexcept {
  const std::string port_text = url.port() ? std::to_string(*url.port()) : std::string();
  return protocol_.matches(url.scheme()) && hostname_.matches(url.host()) &&
         port_.matches(port_text) && pathname_.matches(url.path());
}

}  // namespace shell::url_pattern
