// The web view's download hook: downloads that the engine starts by itself (blob: and data:
// links, which the page leaves to it) go into the download folder under a free, safe name, and
// their outcome is toasted. Module app::window.
#pragma once

#include "shell/app.hpp"
#include "shell/window/window_builder.hpp"

namespace app::download {

// Requested: replaces the destination and answers whether the engine may go on. Finished: toasts
// the outcome in the reporting window, or in the main window when that one is gone.
bool download_handler(const shell::AppHandle& app, const shell::WebviewWindow& webview,
                      shell::DownloadEvent& event);

}  // namespace app::download
