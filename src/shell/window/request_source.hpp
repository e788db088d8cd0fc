// Who asked for a new window or a download, from what the engine knows: the user's activation of
// the navigation, and the requesting document's origin as the engine's own request names it (its
// Referer, which a page can withhold but not forge), or else the address itself.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/app_impl.hpp"

namespace shell {

// Remembers what a navigation or response decision of the window's web view tells about a
// download that may follow it. Main thread only.
void note_navigation_action(WindowImpl& window, WebKitNavigationAction* action);
void note_response(WindowImpl& window, WebKitResponsePolicyDecision* decision);

// The source of a new window that `opener` is asked for.
RequestSource new_window_source(WebKitWebView* opener, WebKitNavigationAction* action);

// For a new window whose requester the engine does not name and that came without the user's
// activation (a blank pop-up): the origin of the opener's page, which the pop-up's first
// document must have (a blank document takes its opener's origin). None for any other request.
std::optional<std::string> origin_to_confirm(WebKitWebView* opener, WebKitNavigationAction* action);

// The source of a download of `view` (null when the engine names no web view).
RequestSource download_source(WindowImpl* window, WebKitWebView* view, WebKitDownload* download);

}  // namespace shell
