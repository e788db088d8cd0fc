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

// A frame of another site may take the window elsewhere only with the user's activation; the
// page's own documents, its frames of its own origin included, may always. The engine names
// neither the frame a navigation is for nor the one that asked for it, so each navigation
// decision is remembered by address with its requester, the origin of the engine's Referer
// (which a document can withhold, its navigations then meeting only the engine's own rule for
// frames of other sites, but cannot make name another origin), and the page's main resource is
// held against it once its response arrives (foreign_top_navigation). Main thread only.
void note_frame_navigation(WindowImpl& window, WebKitWebView* view, WebKitNavigationAction* action);
// For the response of a main-frame navigation: the origin of the frame of another site that asked
// for it without the user's activation, else none.
std::optional<std::string> foreign_top_navigation(WindowImpl& window,
                                                  WebKitResponsePolicyDecision* decision);

// The source of a download of `view` (null when the engine names no web view).
RequestSource download_source(WindowImpl* window, WebKitWebView* view, WebKitDownload* download);

}  // namespace shell
