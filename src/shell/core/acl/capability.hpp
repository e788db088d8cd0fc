// Capabilities: which permissions the pages of which webviews and windows receive, and from
// where those pages may come. A capability applies to the shell's own local pages ("local",
// on unless turned off) and to remote pages whose URL matches one of its remote URL patterns.
//
// Document form (JSON):
//   {"$schema": "...", "identifier": "vekk-capability", "description": "...",
//    "local": true, "remote": {"urls": ["https://example.com/*"]},
//    "windows": ["main"], "webviews": ["vekk", "vekk-*"],
//    "permissions": ["allow-download-file", "core:window:allow-close", "notification:default"],
//    "platforms": ["linux", "macOS"]}
// "identifier" and "permissions" are required. Unknown keys are errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace shell::acl {

struct Capability {
  std::string identifier;
  std::string description;
  bool local = true;
  // Remote URL patterns (see shell/core/url_pattern.hpp), as written.
  std::vector<std::string> remote_urls;
  // Glob patterns of window and webview labels (see shell/core/glob.hpp).
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  // Permission ids, in order: "name" for the application's manifest, "key:name" otherwise.
  std::vector<std::string> permissions;
  // None: every platform.
  std::optional<std::vector<std::string>> platforms;
};

Result<Capability> read_capability(const json::Value& document);
Result<Capability> read_capability_text(std::string_view text);

}  // namespace shell::acl
