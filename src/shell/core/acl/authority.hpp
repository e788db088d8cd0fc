// The permission authority: decides whether a page may call a command. It holds the permission
// manifests and the resolved table of every capability it was given, including capabilities
// added while the application runs. The page bridge asks it for every call, with the calling
// document's URL as the engine reports it (never a URL the page supplies).
//
// Decision for (command key, webview label, window label, origin of the calling page):
//   - a grant applies when its execution context matches the page (local grants for local pages;
//     for a remote page, a grant whose URL pattern matches the page's URL) and the webview label
//     matches one of its webview patterns or the window label one of its window patterns;
//   - an applicable grant in the denied table refuses the call, whatever the allowed table says;
//   - without an applicable grant in the allowed table the call is refused;
//   - a refusal is the text "Command <key> not allowed by ACL". A key that no manifest knows (a
//     misspelt or wrongly capitalised name) is simply never granted, so it is refused the same
//     way before any handler sees it.
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/acl/capability.hpp"
#include "shell/core/acl/manifest.hpp"
#include "shell/core/acl/resolve.hpp"
#include "shell/core/result.hpp"
#include "shell/core/url.hpp"

namespace shell::acl {

// The shell's own asset protocol: pages at "shell://localhost/..." are the application's local
// pages. The scheme is registered by the shell, so no remote site can serve a page under it.
inline constexpr std::string_view kLocalScheme = "shell";
inline constexpr std::string_view kLocalHost = "localhost";

// Where the calling page comes from.
class Origin {
 public:
  static Origin local() { return Origin(std::nullopt); }
  static Origin remote(url::Url url) { return Origin(std::move(url)); }
  // Local for a URL of the shell's asset protocol, remote otherwise.
  static Origin from_url(url::Url url);

  bool is_local() const noexcept { return !url_.has_value(); }
  // The page's URL; null for a local page.
  const url::Url* url() const noexcept { return url_ ? &*url_ : nullptr; }

 private:
  explicit Origin(std::optional<url::Url> url) : url_(std::move(url)) {}
  std::optional<url::Url> url_;
};

// "Command <key> not allowed by ACL".
std::string refusal_text(std::string_view command_key);

class Authority {
 public:
  Authority(ManifestMap manifests, ResolvedTable table);
  // Resolves each capability against the manifests; the first error is returned.
  static Result<std::unique_ptr<Authority>> build(ManifestMap manifests,
                                                  const std::vector<Capability>& capabilities);

  Authority(const Authority&) = delete;
  Authority& operator=(const Authority&) = delete;

  // Resolves a capability against the same manifests and adds its grants. On an error (an
  // unknown permission id, a bad remote URL pattern) nothing is added.
  Status add_capability(const Capability& capability);

  // None when the call may go on; otherwise the refusal text.
  std::optional<std::string> check(std::string_view command_key, std::string_view webview_label,
                                   std::string_view window_label, const Origin& origin) const;

  const ManifestMap& manifests() const noexcept { return manifests_; }

  // Counts, for tests and diagnostics.
  std::size_t allowed_key_count() const;
  std::size_t allowed_grant_count() const;
  std::size_t denied_key_count() const;
  std::size_t denied_grant_count() const;
  std::vector<std::string> allowed_keys() const;
  std::size_t grant_count(std::string_view command_key) const;

 private:
  // Never changes after construction, so it is read without the lock.
  const ManifestMap manifests_;
  mutable std::shared_mutex mutex_;
  ResolvedTable table_;  // guarded by mutex_
};

}  // namespace shell::acl
