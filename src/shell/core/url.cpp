#include "shell/core/url.hpp"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <vector>

namespace shell::url {

// Builds a Url from the components that GUri split out; the only code that writes its fields.
struct UrlBuilder {
  static Result<Url> build(std::string_view prepared, bool special, bool bracketed_host);
};

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Flags for GUri: keep percent-encoding as it stands (the standard keeps it too) and split the
// user information into user name and password.
constexpr int kSplitFlags = G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD;

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xf];
}

Error url_error(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

// Strips leading and trailing C0 controls and spaces and removes tab, CR and LF anywhere: what
// the standard does before it reads a URL, so that pasted or generated text parses the same.
std::string clean(std::string_view in) {
  std::size_t begin = 0;
  std::size_t end = in.size();
  while (begin < end && static_cast<unsigned char>(in[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(in[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out.push_back(in[i]);
  }
  return out;
}

// Length of a valid scheme before its ":", or npos when the text does not start with one.
std::size_t scheme_length(std::string_view s) noexcept {
  if (s.empty() || !is_alpha(s[0])) return npos;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return npos;
  }
  return npos;
}

// In special URLs "\" means "/" everywhere before the query and the fragment.
void backslashes_to_slashes(std::string& s) {
  for (char& c : s) {
    if (c == '?' || c == '#') return;
    if (c == '\\') c = '/';
  }
}

// Where the authority of "//authority..." ends.
std::size_t authority_end(std::string_view s) noexcept {
  const std::size_t end = s.find_first_of("/?#", 2);
  return end == npos ? s.size() : end;
}

// Makes the text after "scheme:" acceptable to GUri's strict splitter without changing what it
// means: every "@" of the authority but the last is user information (written "%40"), controls
// and spaces are percent-encoded, and a "%" that starts no escape is written "%25".
// `bracketed_host` reports whether the host is an IPv6 literal.
std::string prepare_rest(std::string_view rest, bool& bracketed_host) {
  std::string text(rest);
  bracketed_host = false;
  if (text.rfind("//", 0) == 0) {
    const std::size_t end = authority_end(text);
    const std::size_t last_at = text.rfind('@', end == 0 ? 0 : end - 1);
    const bool has_at = last_at != npos && last_at >= 2 && last_at < end;
    std::string authority;
    for (std::size_t i = 2; i < end; ++i) {
      if (text[i] == '@' && has_at && i != last_at) {
        authority += "%40";
      } else {
        authority.push_back(text[i]);
      }
    }
    const std::size_t host_start = has_at ? authority.rfind('@') + 1 : 0;
    bracketed_host = host_start < authority.size() && authority[host_start] == '[';
    text = "//" + authority + text.substr(end);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) {
      append_escape(out, c);
    } else if (c == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))) {
      out += "%25";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The percent-encode sets of the standard, as predicates over bytes.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) noexcept {
  if (c < 0x20 || c > 0x7e) return true;
  auto any_of = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != npos; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return any_of(" \"<>`");
    case EncodeSet::Query:
      return any_of(" \"#<>");
    case EncodeSet::SpecialQuery:
      return any_of(" \"#<>'");
    case EncodeSet::Path:
      return any_of(" \"#<>?`{}");
    case EncodeSet::Userinfo:
      return any_of(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Percent-encodes the bytes of `set`; existing escapes stay as they are.
std::string encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      append_escape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Removes "." and ".." segments the way the standard does: a path that ends in one of them
// keeps a trailing "/", and ".." never climbs above the root.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 1;  // the path starts with "/"
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == npos ? npos : slash - start);
    const bool last = slash == npos;
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (segment == ".") {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string result;
  for (std::string_view segment : out) {
    result += '/';
    result += segment;
  }
  return result.empty() ? "/" : result;
}

// IPv4 forms of the standard: one to four parts, each decimal, octal ("0" prefix) or
// hexadecimal ("0x" prefix), the last part filling the remaining bytes.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int digit = -1;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (radix == 16 && is_hex(c)) {
      digit = to_lower(c) - 'a' + 10;
    }
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Saturate: anything past 2^32 is out of range however large it is.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == npos ? npos : dot - start));
    if (dot == npos) break;
    start = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_number(std::string_view host) {
  const std::string_view last = split_dots(host).back();
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  const auto parts = split_dots(host);
  if (parts.size() > 4) return url_error("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return url_error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return url_error("invalid IPv4 address");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return url_error("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// Canonical IPv6 text: lower-case hexadecimal pieces without leading zeros, the first longest
// run of two or more zero pieces written "::", in square brackets.
Result<std::string> parse_ipv6(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) {
    return url_error("invalid IPv6 address");
  }
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  int best_start = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  char buffer[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += (i == 0) ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, pieces[i], 16);
    out.append(buffer, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The host of a special URL as GUri decoded it (international names already converted).
Result<std::string> parse_special_host(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return url_error("invalid international domain name");
    }
  }
  std::string host = lower(raw);
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || kForbidden.find(c) != npos) {
      return url_error("invalid domain character");
    }
  }
  if (!host.empty() && ends_in_number(host)) return parse_ipv4(host);
  return host;
}

// The host of a non-special URL: kept as it stands, unless it holds a character that no host
// may hold.
Result<std::string> parse_opaque_host(std::string_view raw) {
  static constexpr std::string_view kForbidden = " #/:<>?@[\\]^|";
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != npos) {
      return url_error("invalid domain character");
    }
  }
  return std::string(raw);
}

Error splitter_error(const GError* error, bool bracketed_host) {
  if (error->domain == G_URI_ERROR) {
    switch (error->code) {
      case G_URI_ERROR_BAD_PORT:
        return url_error("invalid port number");
      case G_URI_ERROR_BAD_HOST:
        return url_error(bracketed_host ? "invalid IPv6 address" : "invalid domain character");
      default:
        break;
    }
  }
  return url_error(std::string("invalid URL: ") + error->message);
}

std::atomic<std::uint64_t> next_opaque_id{1};

}  // namespace

std::string strip_input(std::string_view text) { return clean(text); }

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

Origin Origin::opaque() {
  Origin origin;
  origin.opaque_id_ = next_opaque_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

std::string Origin::ascii_serialization() const {
  if (is_opaque()) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

bool operator==(const Origin& a, const Origin& b) noexcept {
  if (a.is_opaque() || b.is_opaque()) return a.opaque_id_ == b.opaque_id_;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

Result<Url> UrlBuilder::build(std::string_view prepared, bool special, bool bracketed_host) {
  const std::string text(prepared);
  char* scheme = nullptr;
  char* user = nullptr;
  char* password = nullptr;
  char* host = nullptr;
  gint port = -1;
  char* path = nullptr;
  char* query = nullptr;
  char* fragment = nullptr;
  GError* raw_error = nullptr;
  const int flags = kSplitFlags | (special ? 0 : G_URI_FLAGS_NON_DNS);
  const gboolean split =
      g_uri_split_with_user(text.c_str(), static_cast<GUriFlags>(flags), &scheme, &user, &password,
                            nullptr, &host, &port, &path, &query, &fragment, &raw_error);
  GCharPtr scheme_owned(scheme), user_owned(user), password_owned(password), host_owned(host),
      path_owned(path), query_owned(query), fragment_owned(fragment);
  if (!split) {
    GErrorPtr error(raw_error);
    return splitter_error(error.get(), bracketed_host);
  }

  Url url;
  url.scheme_ = lower(scheme != nullptr ? scheme : "");
  const bool is_file = url.scheme_ == "file";
  url.has_authority_ = host != nullptr;
  if (host != nullptr) {
    Result<std::string> parsed = bracketed_host ? parse_ipv6(host)
                                 : special      ? parse_special_host(host)
                                                : parse_opaque_host(host);
    if (!parsed) return std::move(parsed).error();
    url.host_ = std::move(*parsed);
    if (is_file && url.host_ == "localhost") url.host_.clear();
  }
  if (special && !is_file && url.host_.empty()) return url_error("empty host");
  if (is_file && (user != nullptr || password != nullptr)) {
    return url_error("invalid domain character");
  }
  if (is_file && port >= 0) return url_error("invalid port number");
  if (user != nullptr) url.username_ = encode(user, EncodeSet::Userinfo);
  if (password != nullptr) url.password_ = encode(password, EncodeSet::Userinfo);
  if (port >= 0 && default_port(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);

  std::string_view raw_path = path != nullptr ? path : "";
  if (raw_path.rfind('/', 0) == 0) {
    url.path_ = encode(remove_dot_segments(raw_path), EncodeSet::Path);
  } else if (special) {
    // A special URL always has an authority, so its path is empty or starts with "/".
    url.path_ = "/";
  } else {
    url.path_ = encode(raw_path, EncodeSet::C0Control);
  }
  if (query != nullptr) {
    url.query_ = encode(query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  if (fragment != nullptr) url.fragment_ = encode(fragment, EncodeSet::Fragment);

  std::string& href = url.href_;
  href = url.scheme_ + ":";
  if (url.has_authority_) {
    href += "//";
    if (!url.username_.empty() || !url.password_.empty()) {
      href += url.username_;
      if (!url.password_.empty()) href += ":" + url.password_;
      href += "@";
    }
    href += url.host_;
    if (url.port_) href += ":" + std::to_string(*url.port_);
  } else if (url.path_.rfind("//", 0) == 0) {
    // Without this marker the path's leading "//" would read back as an authority.
    href += "/.";
  }
  href += url.path_;
  if (url.query_) href += "?" + *url.query_;
  if (url.fragment_) href += "#" + *url.fragment_;
  return url;
}

Result<Url> Url::parse(std::string_view input) {
  const std::string text = clean(input);
  const std::size_t length = scheme_length(text);
  if (length == npos) return url_error("relative URL without a base");
  const std::string scheme = lower(std::string_view(text).substr(0, length));
  std::string rest = text.substr(length + 1);
  const bool special = is_special_scheme(scheme);
  if (special) {
    backslashes_to_slashes(rest);
    if (scheme != "file") {
      // Special URLs ignore however many slashes follow the scheme: "http:/x" is "http://x/".
      const std::size_t first = rest.find_first_not_of('/');
      rest = "//" + (first == npos ? std::string() : rest.substr(first));
    } else if (rest.rfind("//", 0) != 0) {
      rest = (rest.rfind('/', 0) == 0 ? "//" : "///") + rest;
    }
  }
  bool bracketed_host = false;
  const std::string prepared = scheme + ":" + prepare_rest(rest, bracketed_host);
  return UrlBuilder::build(prepared, special, bracketed_host);
}

Result<Url> Url::join(const Url& base, std::string_view reference) {
  std::string ref = clean(reference);
  const std::size_t length = scheme_length(ref);
  if (length != npos) {
    const std::string scheme = lower(std::string_view(ref).substr(0, length));
    if (scheme != base.scheme_ || !base.is_special()) return parse(ref);
    // "http:page" on an http page is relative, as the standard reads it.
    std::string rest = ref.substr(length + 1);
    backslashes_to_slashes(rest);
    if (rest.rfind("//", 0) == 0) return parse(ref);
    ref = std::move(rest);
  }
  if (base.has_opaque_path()) {
    if (ref.rfind('#', 0) != 0) return url_error("relative URL with a cannot-be-a-base base");
    const std::string& href = base.href_;
    return parse(href.substr(0, href.find('#')) + ref);
  }
  if (base.is_special()) backslashes_to_slashes(ref);
  bool bracketed_host = false;
  const std::string prepared = prepare_rest(ref, bracketed_host);
  if (!base.has_authority_ && prepared.rfind("//", 0) != 0) {
    // GUri cannot hold a URL without a host whose path starts with "//" (it fails on one
    // without saying why), yet "x:/.//a" is such a URL; with no authority on either side the
    // resolution is only the path's, done here.
    std::string_view rest = prepared;
    std::optional<std::string_view> query, fragment;
    if (auto hash = rest.find('#'); hash != npos) {
      fragment = rest.substr(hash + 1);
      rest = rest.substr(0, hash);
    }
    if (auto mark = rest.find('?'); mark != npos) {
      query = rest.substr(mark + 1);
      rest = rest.substr(0, mark);
    }
    std::string path;
    if (rest.empty()) {
      path = base.path_;
      if (!query && base.query_) query = *base.query_;
    } else if (rest.front() == '/') {
      path = remove_dot_segments(rest);
    } else {
      path =
          remove_dot_segments(base.path_.substr(0, base.path_.rfind('/') + 1) + std::string(rest));
    }
    std::string href = base.scheme_ + ":" + (path.rfind("//", 0) == 0 ? "/." : "") + path;
    if (query) href += "?" + std::string(*query);
    if (fragment) href += "#" + std::string(*fragment);
    return parse(href);
  }
  GError* raw_error = nullptr;
  GCharPtr resolved(g_uri_resolve_relative(base.href_.c_str(), prepared.c_str(),
                                           static_cast<GUriFlags>(kSplitFlags), &raw_error));
  if (!resolved) {
    GErrorPtr error(raw_error);
    if (!error) return url_error("invalid URL: the reference cannot be resolved");
    return splitter_error(error.get(), bracketed_host);
  }
  return parse(resolved.get());
}

std::optional<std::uint16_t> Url::port_or_known_default() const noexcept {
  return port_ ? port_ : default_port(scheme_);
}

Origin Url::origin() const {
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return Origin::tuple(scheme_, host_, port_);
  }
  if (scheme_ == "blob") {
    auto inner = parse(path_);
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return Origin::opaque();
}

}  // namespace shell::url
