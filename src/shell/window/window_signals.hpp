// The signal handlers of a window and of its web view, and the connections that bind them to the
// window's state. The builder connects them while it builds a window; they call back into the
// builder only to build the pop-ups that a page is allowed to open. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "shell/app_impl.hpp"

namespace shell {

// Keeps drags of files and addresses from other programs away from the page's web view, so a
// file dropped on the window never replaces the page.
void connect_drop_guard(const std::shared_ptr<WindowImpl>& window);

// Lets the window's header bar paint the page's title-bar colour.
void connect_header_paint(const std::shared_ptr<WindowImpl>& window);

// Connects the window's own signals (close, destroy, state, focus) and those of its web view
// (loads, title, navigation policy, new windows, sign-in requests, close requests; for a pop-up,
// the moment it is ready to be shown).
void connect_window_signals(const std::shared_ptr<WindowImpl>& window, bool popup);

// Builds the pop-up that a page of `opener_label` opens at `url`, as the new-window hook allowed.
Result<WebviewWindow> build_popup(AppHandle app, const std::string& opener_label,
                                  const std::string& url, NewWindowFeatures features);

}  // namespace shell
