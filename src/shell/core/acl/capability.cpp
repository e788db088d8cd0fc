/*
 * Turns a capability document into a `Capability`, stopping at the first error. Keys are checked
 * before anything is read, then the identifier, so that later messages can name the capability.
 * Only the document's shape is judged here: permission ids, label patterns and remote URL patterns
 * are kept as text, and `resolve` interprets them.
 */
#include "shell/core/acl/capability.hpp"

#include <utility>

#include "shell/core/acl/document_reader.hpp"

namespace shell::acl {

Result<Capability> read_capability(const json::Value& document) {
  detail::ObjectReader top(document, "capability");
  if (auto keys = top.check_keys({"$schema", "identifier", "description", "local", "remote",
                                  "windows", "webviews", "permissions", "platforms"});
      !keys) {
    return std::move(keys).error();
  }
  // The value is dropped; reading it only makes a `$schema` that is not a string an error.
  if (auto schema = top.optional_string("$schema"); !schema) return std::move(schema).error();
  Capability capability;
  auto identifier = top.required_string("identifier");
  if (!identifier) return std::move(identifier).error();
  if (identifier->empty()) return top.error("`identifier` must not be empty");
  capability.identifier = std::move(*identifier);

  // A second reader over the same document, because the identifier needed for its error context is
  // known only now.
  detail::ObjectReader reader(document, "capability \"" + capability.identifier + "\"");
  auto description = reader.optional_string("description");
  if (!description) return std::move(description).error();
  capability.description = description->value_or("");
  auto local = reader.optional_bool("local");
  if (!local) return std::move(local).error();
  capability.local = local->value_or(true);

  if (const json::Value* remote = reader.find("remote")) {
    detail::ObjectReader remote_reader(*remote, reader.context() + " remote");
    if (auto keys = remote_reader.check_keys({"urls"}); !keys) return std::move(keys).error();
    auto urls = remote_reader.strings("urls");
    if (!urls) return std::move(urls).error();
    capability.remote_urls = std::move(*urls);
  }
  // Either list may be absent and then stays empty; a capability with both empty yields grants
  // that match no label.
  for (auto [key, target] :
       {std::pair{"windows", &capability.windows}, std::pair{"webviews", &capability.webviews}}) {
    auto labels = reader.strings(key);
    if (!labels) return std::move(labels).error();
    *target = std::move(*labels);
  }
  // `strings` reads an absent key as an empty list, so absence has to be caught here. An explicit
  // `[]` passes and grants nothing.
  if (reader.find("permissions") == nullptr) return reader.error("missing key `permissions`");
  auto permissions = reader.strings("permissions");
  if (!permissions) return std::move(permissions).error();
  capability.permissions = std::move(*permissions);
  auto platforms = reader.optional_strings("platforms");
  if (!platforms) return std::move(platforms).error();
  capability.platforms = std::move(*platforms);
  return capability;
}

Result<Capability> read_capability_text(std::string_view text) {
  json::ParseOutcome parsed = json::parse(text);
  if (!parsed.ok()) return Error(ErrorKind::InvalidData, "capability: " + parsed.error.text());
  return read_capability(*parsed.value);
}

}  // namespace shell::acl
