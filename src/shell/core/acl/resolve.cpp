/*
 * Turns a capability into grants stored under command keys. `resolve` collects the contexts the
 * capability covers, lets `expand` follow its permission ids through nested sets down to single
 * permissions, and then writes one grant per command and context into the allowed or denied table.
 * Bad URL patterns and unknown ids surface before any grant is made, so an error never comes with
 * a partial table. `merge` later joins such tables into the one that calls are checked against.
 */
#include "shell/core/acl/resolve.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace shell::acl {
namespace {

// Sets may name sets; no manifest of ours nests deeper than two levels, so a deeper chain is
// a cycle or a mistake.
constexpr int kMaxSetDepth = 8;

// Borrowed pointers into the manifest map, which must outlive the expansion. The manifest is kept
// beside the permission because its key is part of the command key.
struct Reached {
  const Manifest* manifest;
  const Permission* permission;
};

Error unknown_permission(std::string_view id, const std::string& why) {
  return Error(ErrorKind::NotFound, "Permission \"" + std::string(id) + "\" not found: " + why);
}

Status expand(std::string_view id, const ManifestMap& manifests, int depth,
              std::vector<Reached>& out) {
  // Splits at the last colon because manifest keys may contain one: "core:window:allow-close"
  // gives key "core:window" and name "allow-close".
  const std::size_t colon = id.rfind(':');
  const std::string_view key =
      colon == std::string_view::npos ? kAppManifestKey : id.substr(0, colon);
  const std::string_view name = colon == std::string_view::npos ? id : id.substr(colon + 1);
  auto it = manifests.find(key);
  if (it == manifests.end()) {
    return unknown_permission(id, "there is no permission manifest \"" + std::string(key) + "\"");
  }
  const Manifest& manifest = it->second;
  if (const Permission* permission = manifest.find_permission(name)) {
    out.push_back({&manifest, permission});
    return {};
  }
  const PermissionSet* set = manifest.find_set(name);
  if (set == nullptr) {
    return unknown_permission(id, "permission manifest \"" + manifest.key +
                                      "\" has no permission or set \"" + std::string(name) + "\"");
  }
  // Only sets reach this test. Sets at depths 0 to 7 are opened, so a set that names itself is
  // opened eight times and fails at depth 8, while a permission at depth 8 is still accepted.
  if (depth >= kMaxSetDepth) {
    return Error(ErrorKind::InvalidData,
                 "Permission set \"" + std::string(id) + "\" nests too deeply (a cycle?)");
  }
  for (const std::string& member : set->permissions) {
    // A bare member belongs to the set's own manifest, but a bare id passed to `expand` would mean
    // the application's. In "core:window" the member "allow-close" therefore becomes
    // "core:window:allow-close".
    const std::string member_id =
        member.find(':') == std::string::npos ? manifest.key + ":" + member : member;
    if (auto status = expand(member_id, manifests, depth + 1, out); !status) return status;
  }
  return {};
}

bool platform_matches(const std::optional<std::vector<std::string>>& platforms) {
  return !platforms ||
         std::find(platforms->begin(), platforms->end(), kCurrentPlatform) != platforms->end();
}

std::size_t count(const GrantTable& table) noexcept {
  std::size_t total = 0;
  for (const auto& [key, grants] : table) total += grants.size();
  return total;
}

}  // namespace

std::size_t ResolvedTable::allowed_grant_count() const noexcept { return count(allowed); }
std::size_t ResolvedTable::denied_grant_count() const noexcept { return count(denied); }

void ResolvedTable::merge(ResolvedTable&& other) {
  for (auto [into, from] :
       {std::pair{&allowed, &other.allowed}, std::pair{&denied, &other.denied}}) {
    for (auto& [key, grants] : *from) {
      // Creates the key if it is new; otherwise the grants are appended to those present. Nothing
      // is deduplicated, so merging one capability twice doubles its grant counts.
      auto& target = (*into)[key];
      std::move(grants.begin(), grants.end(), std::back_inserter(target));
    }
  }
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  // Application commands keep their bare name. Others are prefixed: "core:window" with "close"
  // gives "plugin:window|close", and "notification" with "show" gives "plugin:notification|show".
  if (manifest_key == kAppManifestKey) return std::string(command);
  std::string_view plugin = manifest_key;
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

Result<ResolvedTable> resolve(const Capability& capability, const ManifestMap& manifests) {
  ResolvedTable table;
  // Returns before patterns and ids are read, so a capability for another platform gives an empty
  // table and no error about them.
  if (!platform_matches(capability.platforms)) return table;

  std::vector<ExecutionContext> contexts;
  if (capability.local) contexts.push_back({});
  for (const std::string& text : capability.remote_urls) {
    auto pattern = url_pattern::UrlPattern::parse(text);
    if (!pattern) {
      return Error(ErrorKind::InvalidData,
                   "capability \"" + capability.identifier + "\": " + pattern.error().text());
    }
    // The parsed pattern is shared: grants copied from this context point to the same object.
    contexts.push_back({std::make_shared<const url_pattern::UrlPattern>(std::move(*pattern))});
  }

  std::vector<Reached> reached;
  for (const std::string& id : capability.permissions) {
    if (auto status = expand(id, manifests, 0, reached); !status) {
      // Keeps the kind of the inner error and only puts the capability's name in front of its
      // text.
      return Error(status.error().kind,
                   "capability \"" + capability.identifier + "\": " + status.error().text());
    }
  }

  // A capability for no page at all resolves (its ids are still checked) but grants nothing.
  if (contexts.empty()) return table;

  auto make_grant = [&](const ExecutionContext& context, const Permission& permission) {
    Grant grant;
    grant.context = context;
    for (const std::string& label : capability.windows) grant.windows.emplace_back(label);
    for (const std::string& label : capability.webviews) grant.webviews.emplace_back(label);
    grant.scope = permission.scope;
    grant.capability = capability.identifier;
    return grant;
  };
  for (const Reached& r : reached) {
    // Skipped only after expansion, so a permission for another platform still had to exist.
    if (!r.permission->applies_to(kCurrentPlatform)) continue;
    for (const auto& [commands, target] :
         {std::pair{&r.permission->allowed_commands, &table.allowed},
          std::pair{&r.permission->denied_commands, &table.denied}}) {
      for (const std::string& command : *commands) {
        auto& grants = (*target)[command_key(r.manifest->key, command)];
        // One grant per context: two allowed commands with local pages and one remote pattern give
        // 2 x 2 = 4 grants under two keys.
        for (const ExecutionContext& context : contexts) {
          grants.push_back(make_grant(context, *r.permission));
        }
      }
    }
  }
  return table;
}

}  // namespace shell::acl
