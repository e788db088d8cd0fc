// The "new tab" action of a window. GTK windows have no native tab bar, so the tab bar's "+"
// button becomes a window action bound to Ctrl+T, the key that opens a tab in a browser.
#pragma once

#include <functional>

#include "shell/window/window.hpp"

namespace desktop {

enum class NewTabInstall { Installed, AlreadyPresent, Failed };

// Gives the window the action, running `action` on the main thread each time Ctrl+T is pressed
// in it. A window that already has the action keeps it unchanged. Main thread only (called
// through WebviewWindow::with_webview).
NewTabInstall install_new_tab_accelerator(shell::NativeHandles native,
                                          std::function<void()> action);

}  // namespace desktop
