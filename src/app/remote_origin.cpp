/*
 * Turns configured web URLs into escaped origin patterns and writes them into a rebuilt copy of
 * the capability document. remote_capability sends each "web" URL through remote_origin_pattern
 * and stops at the first error. Only then does it parse the document, copy its members with three
 * of them replaced, and have the result read back as a capability. No state is kept between calls;
 * the caller registers the returned record.
 */
#include "app/remote_origin.hpp"

#include <algorithm>

#include "shell/core/acl/capability.hpp"
#include "shell/core/url.hpp"
#include "shell/core/url_pattern.hpp"

namespace app::remote_origin {
namespace {

constexpr std::string_view kLiteralOriginError =
    "Remote IPC requires a literal HTTP or HTTPS origin";

shell::Error setup_error(std::string_view text) {
  return shell::Error(shell::ErrorKind::InvalidInput, std::string(text));
}

shell::json::Value url_list(const std::vector<std::string>& patterns) {
  auto urls = shell::json::Value::array();
  for (const std::string& pattern : patterns) urls.push_item(shell::json::Value::string(pattern));
  auto remote = shell::json::Value::object();
  remote.push_member("urls", std::move(urls));
  return remote;
}

}  // namespace

shell::Result<std::string> remote_origin_pattern(std::string_view url_text) {
  auto url = shell::url::Url::parse(url_text);
  if (!url) return std::move(url).error();
  if (!url->has_host()) return setup_error("Remote IPC requires a hostname");
  if (url->scheme() != "http" && url->scheme() != "https") return setup_error(kLiteralOriginError);
  const std::string& host = url->host();
  // A host holding pattern syntax would widen or break the pattern; such an origin is refused
  // rather than escaped.
  if (host.find_first_of("*?(){}\\") != std::string::npos) return setup_error(kLiteralOriginError);

  std::string pattern = url->scheme() + "://";
  for (char c : host) {
    if (c == ':') pattern += '\\';
    pattern += c;
  }
  if (url->port()) pattern += ":" + std::to_string(*url->port());
  pattern += "/*";

  // Parsing serves only as a check here: a pattern that the matcher would reject fails now, and
  // the text itself is what the caller gets.
  auto parsed = shell::url_pattern::UrlPattern::parse(pattern);
  if (!parsed) return std::move(parsed).error();
  return pattern;
}

shell::Result<std::optional<shell::json::Value>> remote_capability(
    const std::vector<std::pair<std::string, std::string>>& url_type_and_url,
    std::string_view capability_document) {
  std::vector<std::string> patterns;
  for (const auto& [url_type, url] : url_type_and_url) {
    if (url_type != "web") continue;
    auto pattern = remote_origin_pattern(url);
    if (!pattern) return std::move(pattern).error();
    if (std::find(patterns.begin(), patterns.end(), *pattern) == patterns.end()) {
      patterns.push_back(std::move(*pattern));
    }
  }
  // This is a success that holds no record, distinct from an error: the caller then registers
  // nothing and setup goes on. The document is not even parsed in this case.
  if (patterns.empty()) return std::optional<shell::json::Value>();

  shell::json::ParseOutcome parsed = shell::json::parse(capability_document);
  if (!parsed.ok()) return setup_error(parsed.error.text());
  if (!parsed.value->is_object()) {
    return setup_error("the capability document is not an object but " + parsed.value->describe());
  }

  // Same members in the same order; the three changed ones replaced where they stand, or added
  // at the end when the document lacks them.
  auto record = shell::json::Value::object();
  bool has_identifier = false;
  bool has_local = false;
  bool has_remote = false;
  for (const shell::json::Member& member : parsed.value->members()) {
    if (member.key == "identifier") {
      record.push_member(member.key,
                         shell::json::Value::string(std::string(kRemoteCapabilityIdentifier)));
      has_identifier = true;
    } else if (member.key == "local") {
      record.push_member(member.key, shell::json::Value::boolean(false));
      has_local = true;
    } else if (member.key == "remote") {
      record.push_member(member.key, url_list(patterns));
      has_remote = true;
    } else {
      record.push_member(member.key, member.value);
    }
  }
  if (!has_identifier) {
    record.push_member("identifier",
                       shell::json::Value::string(std::string(kRemoteCapabilityIdentifier)));
  }
  if (!has_local) record.push_member("local", shell::json::Value::boolean(false));
  if (!has_remote) record.push_member("remote", url_list(patterns));

  // The record must read as a capability, so that the registry gets nothing it would refuse.
  if (auto capability = shell::acl::read_capability(record); !capability) {
    return std::move(capability).error();
  }
  return std::optional<shell::json::Value>(std::move(record));
}

}  // namespace app::remote_origin
