// Resolution of capabilities into the permission table that decides page calls.
//
// Each permission id of a capability is split at its last ":" into a manifest key and a name
// ("core:window:allow-theme" is "allow-theme" of "core:window"; "notification:default" is the
// default set of "notification"); an id without ":" names a permission of the application's
// manifest. A set stands for its members. Every command a permission allows gets one grant in
// the allowed table for each execution context of the capability (its local pages when "local"
// is on, and each remote URL pattern), carrying the capability's window and webview patterns and
// the permission's scope; denied commands go to the denied table the same way. A command reached
// through two permissions gets two grants.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/capability.hpp"
#include "shell/core/acl/manifest.hpp"
#include "shell/core/glob.hpp"
#include "shell/core/result.hpp"
#include "shell/core/url_pattern.hpp"

namespace shell::acl {

// Where the calling page must come from: the shell's local pages, or a remote page whose URL
// matches the pattern.
struct ExecutionContext {
  std::shared_ptr<const url_pattern::UrlPattern> remote;  // null: local pages

  bool is_local() const noexcept { return remote == nullptr; }
};

struct Grant {
  ExecutionContext context;
  std::vector<glob::Pattern> windows;
  std::vector<glob::Pattern> webviews;
  std::optional<Scope> scope;
  std::string capability;  // the identifier of the capability that gave it
};

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct ResolvedTable {
  GrantTable allowed;
  GrantTable denied;

  std::size_t allowed_grant_count() const noexcept;
  std::size_t denied_grant_count() const noexcept;
  // Appends the grants of `other`, key by key.
  void merge(ResolvedTable&& other);
};

// "download_file" for the application's manifest, "plugin:" + key without a leading "core:" +
// "|" + command otherwise ("plugin:window|theme", "plugin:shell|open").
std::string command_key(std::string_view manifest_key, std::string_view command);

// Resolves one capability against the manifests. A permission id that names no manifest,
// permission or set is an error, and so is a remote URL pattern that does not parse.
Result<ResolvedTable> resolve(const Capability& capability, const ManifestMap& manifests);

}  // namespace shell::acl
