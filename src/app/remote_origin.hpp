// The remote-origin capability of setup: the compiled-in capability document, re-labelled
// "vekk-configured-origins" and limited to the origins of the configured web URLs, so that the
// configured site's own pages may call the native commands and no other site's pages may.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/json.hpp"
#include "shell/core/result.hpp"

namespace app::remote_origin {

inline constexpr std::string_view kRemoteCapabilityIdentifier = "vekk-configured-origins";

// The remote URL pattern that covers every page of the origin of `url_text`:
// scheme "://" host (each ":" escaped) [":" port] "/*". Errors: the URL parser's, "Remote IPC
// requires a hostname", "Remote IPC requires a literal HTTP or HTTPS origin", or the pattern
// parser's.
shell::Result<std::string> remote_origin_pattern(std::string_view url_text);

// The remote capability record for the window configurations given as (`url_type`, `url`)
// pairs, in order: the capability document with "identifier" "vekk-configured-origins",
// "local" false and "remote" {"urls": [patterns]}, every other key as in the document. Only
// entries whose type is exactly "web" count; equal patterns are listed once, in the order first
// seen. None when no entry is "web". Every URL is checked before the document is read.
shell::Result<std::optional<shell::json::Value>> remote_capability(
    const std::vector<std::pair<std::string, std::string>>& url_type_and_url,
    std::string_view capability_document);

}  // namespace app::remote_origin
