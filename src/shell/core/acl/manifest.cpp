/*
 * Reads permission manifests from JSON into maps that `resolve` later searches by name.
 * `read_manifest` takes the key first, for use in error texts, then the permissions, the named
 * sets and the default set, and checks the sets' members last, when the names they may refer to
 * are known. The first error ends the reading and no partial manifest is returned.
 * `insert_manifest` then files the result under its key in the map shared by capability
 * resolution.
 */
#include "shell/core/acl/manifest.hpp"

#include <algorithm>
#include <utility>

#include "shell/core/acl/document_reader.hpp"

namespace shell::acl {
namespace {

using detail::ObjectReader;

// The items of both lists are kept as raw JSON of whatever type, since a scope has no meaning to
// the reader. An absent list stays empty.
Result<Scope> read_scope(const json::Value& value, const ObjectReader& owner) {
  ObjectReader reader(value, owner.context() + " scope");
  if (auto keys = reader.check_keys({"allow", "deny"}); !keys) return std::move(keys).error();
  Scope scope;
  // Each JSON key is paired with the field it fills, so both lists pass through the same type
  // check.
  for (auto [key, target] : {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
    const json::Value* list = reader.find(key);
    if (list == nullptr) continue;
    if (!list->is_array()) {
      return reader.error(std::string("`") + key + "` must be a list, found " + list->describe());
    }
    *target = list->items();
  }
  return scope;
}

Result<Permission> read_permission(const json::Value& value, const std::string& manifest_key) {
  // The identifier is not known yet, so this context can name only the manifest; `named` below
  // adds the identifier for the remaining errors.
  ObjectReader reader(value, "permission manifest \"" + manifest_key + "\" permission");
  if (auto keys = reader.check_keys(
          {"identifier", "description", "commands", "scope", "platforms", "version"});
      !keys) {
    return std::move(keys).error();
  }
  Permission permission;
  auto identifier = reader.required_string("identifier");
  if (!identifier) return std::move(identifier).error();
  permission.identifier = std::move(*identifier);
  // A colon is refused because `expand` splits an id at its last colon. A permission called "a:b"
  // in manifest "m" would be looked up as "b" in manifest "m:a".
  if (permission.identifier.empty() || permission.identifier.find(':') != std::string::npos) {
    return reader.error("identifier \"" + permission.identifier +
                        "\" must be a non-empty name without \":\"");
  }
  ObjectReader named(value, reader.context() + " \"" + permission.identifier + "\"");
  auto description = named.optional_string("description");
  if (!description) return std::move(description).error();
  permission.description = std::move(*description);

  // Without `commands` both lists stay empty: the permission can still be named by a set or
  // capability, but it yields no grants.
  if (const json::Value* commands = named.find("commands")) {
    ObjectReader command_reader(*commands, named.context() + " commands");
    if (auto keys = command_reader.check_keys({"allow", "deny"}); !keys) {
      return std::move(keys).error();
    }
    // Both lists are read before either is stored, and one permission may allow some commands and
    // deny others.
    auto allow = command_reader.strings("allow");
    if (!allow) return std::move(allow).error();
    auto deny = command_reader.strings("deny");
    if (!deny) return std::move(deny).error();
    permission.allowed_commands = std::move(*allow);
    permission.denied_commands = std::move(*deny);
  }
  if (const json::Value* scope = named.find("scope")) {
    auto read = read_scope(*scope, named);
    if (!read) return std::move(read).error();
    permission.scope = std::move(*read);
  }
  auto platforms = named.optional_strings("platforms");
  if (!platforms) return std::move(platforms).error();
  permission.platforms = std::move(*platforms);
  if (const json::Value* version = named.find("version")) {
    auto number = version->as_u64();
    // The conversion above runs before the type is known, so its result counts only together with
    // `is_number()`. Zero converts but is refused, which leaves 1 as the lowest version.
    if (!version->is_number() || !number || *number == 0) {
      return named.error("`version` must be a positive integer, found " + version->describe());
    }
    permission.version = *number;
  }
  return permission;
}

// Reads a named set, or the default set when `fixed_identifier` is given. In the second case the
// document may not carry an `identifier` at all, as the name comes from the caller.
Result<PermissionSet> read_set(const json::Value& value, const std::string& manifest_key,
                               std::optional<std::string> fixed_identifier) {
  ObjectReader reader(value, "permission manifest \"" + manifest_key + "\" permission set");
  if (fixed_identifier) {
    if (auto keys = reader.check_keys({"description", "permissions"}); !keys) {
      return std::move(keys).error();
    }
  } else if (auto keys = reader.check_keys({"identifier", "description", "permissions"}); !keys) {
    return std::move(keys).error();
  }
  PermissionSet set;
  if (fixed_identifier) {
    set.identifier = std::move(*fixed_identifier);
  } else {
    auto identifier = reader.required_string("identifier");
    if (!identifier) return std::move(identifier).error();
    set.identifier = std::move(*identifier);
    // "default" is reserved because `find_set` answers that name from `default_set` and never
    // looks in the map, so a listed set of that name could not be found.
    if (set.identifier.empty() || set.identifier.find(':') != std::string::npos ||
        set.identifier == "default") {
      return reader.error("identifier \"" + set.identifier +
                          "\" must be a non-empty name without \":\" other than \"default\"");
    }
  }
  ObjectReader named(value, reader.context() + " \"" + set.identifier + "\"");
  auto description = named.optional_string("description");
  if (!description) return std::move(description).error();
  set.description = description->value_or("");
  // Tested apart from the read below, which would take a missing key for an empty list. A set
  // written with `[]` is accepted and expands to nothing.
  if (named.find("permissions") == nullptr) return named.error("missing key `permissions`");
  auto members = named.strings("permissions");
  if (!members) return std::move(members).error();
  set.permissions = std::move(*members);
  return set;
}

// Members without ":" must name a permission or set of the manifest itself; members naming
// another manifest are checked when a capability is resolved, against the manifests it has.
Status check_local_members(const Manifest& manifest, const PermissionSet& set) {
  for (const std::string& member : set.permissions) {
    if (member.find(':') != std::string::npos) continue;
    // Permissions and sets are both accepted, so a set may name another set of the manifest, or
    // even itself. Cycles pass this test and are stopped by the depth limit in `expand`.
    if (manifest.find_permission(member) == nullptr && manifest.find_set(member) == nullptr) {
      return Error(ErrorKind::InvalidData, "permission manifest \"" + manifest.key + "\": set \"" +
                                               set.identifier + "\" names unknown permission \"" +
                                               member + "\"");
    }
  }
  return {};
}

}  // namespace

bool Permission::applies_to(std::string_view platform) const {
  // No list means every platform, but an empty list matches none. The comparison is exact, so
  // "Linux" does not match "linux".
  if (!platforms) return true;
  return std::find(platforms->begin(), platforms->end(), platform) != platforms->end();
}

// Returns a pointer into the map, valid as long as the manifest lives and the entry stays. Null
// means the name is unknown.
const Permission* Manifest::find_permission(std::string_view name) const {
  auto it = permissions.find(name);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* Manifest::find_set(std::string_view name) const {
  // Returns null when the manifest has no default set, which makes "<key>:default" an unknown id
  // during resolution.
  if (name == "default") return default_set ? &*default_set : nullptr;
  auto it = permission_sets.find(name);
  return it == permission_sets.end() ? nullptr : &it->second;
}

Result<Manifest> read_manifest(const json::Value& document) {
  ObjectReader top(document, "permission manifest");
  if (auto keys = top.check_keys(
          {"key", "default_permission", "permissions", "permission_sets", "global_scope_schema"});
      !keys) {
    return std::move(keys).error();
  }
  Manifest manifest;
  auto key = top.required_string("key");
  if (!key) return std::move(key).error();
  manifest.key = std::move(*key);
  if (manifest.key.empty()) return top.error("`key` must not be empty");
  ObjectReader reader(document, "permission manifest \"" + manifest.key + "\"");

  if (const json::Value* permissions = reader.find("permissions")) {
    if (!permissions->is_array()) {
      return reader.error("`permissions` must be a list, found " + permissions->describe());
    }
    for (const json::Value& item : permissions->items()) {
      auto permission = read_permission(item, manifest.key);
      if (!permission) return std::move(permission).error();
      // Copied before the permission is moved into the map, because the error text below still
      // needs it.
      std::string id = permission->identifier;
      // `emplace` keeps the existing entry on a repeated identifier, so the duplicate is reported
      // and never replaces the first.
      if (!manifest.permissions.emplace(id, std::move(*permission)).second) {
        return reader.error("permission \"" + id + "\" is defined twice");
      }
    }
  }
  if (const json::Value* sets = reader.find("permission_sets")) {
    if (!sets->is_array()) {
      return reader.error("`permission_sets` must be a list, found " + sets->describe());
    }
    for (const json::Value& item : sets->items()) {
      auto set = read_set(item, manifest.key, std::nullopt);
      if (!set) return std::move(set).error();
      std::string id = set->identifier;
      // Permissions and sets share one namespace, which is why permissions are read first.
      // `expand` looks for a permission before a set, so a set with a permission's name would be
      // hidden.
      if (manifest.permissions.count(id) != 0 ||
          !manifest.permission_sets.emplace(id, std::move(*set)).second) {
        return reader.error("\"" + id + "\" is defined twice");
      }
    }
  }
  if (const json::Value* default_set = reader.find("default_permission")) {
    auto set = read_set(*default_set, manifest.key, std::string("default"));
    if (!set) return std::move(set).error();
    manifest.default_set = std::move(*set);
  }
  if (const json::Value* schema = reader.find("global_scope_schema")) {
    manifest.global_scope_schema = *schema;
  }

  // Runs after all definitions are read, so a set may name one that appears later in the document.
  // The default set is checked apart because it is not in the map.
  if (manifest.default_set) {
    if (auto checked = check_local_members(manifest, *manifest.default_set); !checked) {
      return std::move(checked).error();
    }
  }
  for (const auto& [id, set] : manifest.permission_sets) {
    if (auto checked = check_local_members(manifest, set); !checked) {
      return std::move(checked).error();
    }
  }
  return manifest;
}

Result<Manifest> read_manifest_text(std::string_view text) {
  json::ParseOutcome parsed = json::parse(text);
  if (!parsed.ok()) {
    return Error(ErrorKind::InvalidData, "permission manifest: " + parsed.error.text());
  }
  return read_manifest(*parsed.value);
}

Status insert_manifest(ManifestMap& manifests, Manifest manifest) {
  // The key is copied first since the manifest is moved in the same call. On a duplicate the map
  // keeps the manifest it already had.
  std::string key = manifest.key;
  if (!manifests.emplace(key, std::move(manifest)).second) {
    return Error(ErrorKind::AlreadyExists, "permission manifest \"" + key + "\" is defined twice");
  }
  return {};
}

}  // namespace shell::acl
