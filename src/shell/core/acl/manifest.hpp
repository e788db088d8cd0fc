// Permission manifests: what each part of the shell (and the application) lets a capability
// grant. A manifest belongs to one key ("core:window", "notification", "__app-acl__" ...) and
// holds permissions, each allowing or denying commands of that key, and permission sets that
// bundle permissions under one name; its optional "default" set is what "<key>:default" names.
//
// Document form (JSON):
//   {"key": "core:window",
//    "default_permission": {"description": "...", "permissions": ["allow-is-fullscreen"]},
//    "permissions": [{"identifier": "allow-close", "description": "...",
//                     "commands": {"allow": ["close"], "deny": []},
//                     "scope": {"allow": [...], "deny": [...]},
//                     "platforms": ["linux"], "version": 1}],
//    "permission_sets": [{"identifier": "...", "description": "...", "permissions": [...]}],
//    "global_scope_schema": {...}}
// Only "key" is required. Unknown keys are errors, so a misspelt key cannot silently widen or
// narrow what a manifest grants.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace shell::acl {

// The key of the application's own manifest; permission ids without ":" name its permissions.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";
// The platform this shell runs on, as permission and capability platform lists name it.
inline constexpr std::string_view kCurrentPlatform = "linux";

// Values a permission hands to its command's handler; their meaning is the command's.
struct Scope {
  std::vector<json::Value> allow;
  std::vector<json::Value> deny;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<Scope> scope;
  // None: every platform.
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;

  bool applies_to(std::string_view platform) const;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Permission or set names of the same manifest, or full ids ("core:path:default") of another.
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string key;
  std::optional<PermissionSet> default_set;  // identifier "default"
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<json::Value> global_scope_schema;

  const Permission* find_permission(std::string_view name) const;
  // "default" finds the default set.
  const PermissionSet* find_set(std::string_view name) const;
};

// Manifests ordered by key.
using ManifestMap = std::map<std::string, Manifest, std::less<>>;

Result<Manifest> read_manifest(const json::Value& document);
Result<Manifest> read_manifest_text(std::string_view text);

// Adds a manifest; a second manifest with the same key is an error.
Status insert_manifest(ManifestMap& manifests, Manifest manifest);

}  // namespace shell::acl
