/*
 * Decides whether a page's command call is refused by looking its key up in two grant tables,
 * denied first and allowed second. `build` resolves the start-up capabilities into one table
 * before the object exists, and `add_capability` merges later ones into that same table, so
 * `check` treats both alike. Checks and counts take the mutex shared and the merge takes it
 * exclusively, so calls can be checked side by side and no reader meets a half-merged table.
 */
#include "shell/core/acl/authority.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace shell::acl {
namespace {

bool context_matches(const ExecutionContext& context, const Origin& origin) noexcept {
  if (origin.is_local()) return context.is_local();
  // A local origin has a null `url()`, so it must have returned above before this dereference. The
  // `&&` likewise stops at a local context before its pattern is read.
  return !context.is_local() && context.remote->matches(*origin.url());
}

bool any_matches(const std::vector<glob::Pattern>& patterns, std::string_view label) noexcept {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const glob::Pattern& p) { return p.matches(label); });
}

bool applies(const Grant& grant, std::string_view webview_label, std::string_view window_label,
             const Origin& origin) noexcept {
  // An empty pattern list matches nothing. A grant with only window patterns therefore still
  // reaches the webviews of a matching window, and one with neither list never applies.
  return context_matches(grant.context, origin) &&
         (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label));
}

bool any_applies(const GrantTable& table, std::string_view key, std::string_view webview_label,
                 std::string_view window_label, const Origin& origin) noexcept {
  auto it = table.find(key);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Grant& grant) {
    return applies(grant, webview_label, window_label, origin);
  });
}

}  // namespace

Origin Origin::from_url(url::Url url) {
  if (url.scheme() == kLocalScheme && url.host() == kLocalHost) return local();
  return remote(std::move(url));
}

std::string refusal_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

Authority::Authority(ManifestMap manifests, ResolvedTable table)
    : manifests_(std::move(manifests)), table_(std::move(table)) {}

Result<std::unique_ptr<Authority>> Authority::build(ManifestMap manifests,
                                                    const std::vector<Capability>& capabilities) {
  ResolvedTable table;
  for (const Capability& capability : capabilities) {
    auto resolved = resolve(capability, manifests);
    if (!resolved) return std::move(resolved).error();
    table.merge(std::move(*resolved));
  }
  // The manifests move only now because the loop above reads them. The object holds a mutex and
  // cannot be moved, so it is handed out by pointer.
  return std::make_unique<Authority>(std::move(manifests), std::move(table));
}

Status Authority::add_capability(const Capability& capability) {
  // Resolution reads only the manifests, which never change; the lock is held just to merge.
  auto resolved = resolve(capability, manifests_);
  if (!resolved) return std::move(resolved).error();
  std::unique_lock lock(mutex_);
  table_.merge(std::move(*resolved));
  return {};
}

std::optional<std::string> Authority::check(std::string_view command_key,
                                            std::string_view webview_label,
                                            std::string_view window_label,
                                            const Origin& origin) const {
  std::shared_lock lock(mutex_);
  // Both lookups run under one lock and so judge the same table state. With one applicable denied
  // grant and three allowed ones, the first test already refuses.
  if (any_applies(table_.denied, command_key, webview_label, window_label, origin) ||
      !any_applies(table_.allowed, command_key, webview_label, window_label, origin)) {
    return refusal_text(command_key);
  }
  return std::nullopt;
}

std::size_t Authority::allowed_key_count() const {
  std::shared_lock lock(mutex_);
  return table_.allowed.size();
}

std::size_t Authority::allowed_grant_count() const {
  std::shared_lock lock(mutex_);
  return table_.allowed_grant_count();
}

std::size_t Authority::denied_key_count() const {
  std::shared_lock lock(mutex_);
  return table_.denied.size();
}

std::size_t Authority::denied_grant_count() const {
  std::shared_lock lock(mutex_);
  return table_.denied_grant_count();
}

std::vector<std::string> Authority::allowed_keys() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> keys;
  keys.reserve(table_.allowed.size());
  // Keys are copied so that the list stays valid after the lock is released.
  for (const auto& [key, grants] : table_.allowed) keys.push_back(key);
  return keys;
}

std::size_t Authority::grant_count(std::string_view command_key) const {
  std::shared_lock lock(mutex_);
  // Counts allowed grants whether or not they would apply to a given page; `find` leaves the table
  // unchanged for an unknown key.
  auto it = table_.allowed.find(command_key);
  return it == table_.allowed.end() ? 0 : it->second.size();
}

}  // namespace shell::acl
