// Stepping a web view's history natively, for the application's history commands.
#pragma once

#include "shell/window/window.hpp"

namespace desktop {

// Goes one step back (or forward) in the web view's own history; past either end nothing
// happens. Main thread only (called through WebviewWindow::with_webview).
void step_history(shell::NativeHandles native, bool back);

}  // namespace desktop
