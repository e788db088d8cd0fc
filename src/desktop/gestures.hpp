// Back and forward by a horizontal swipe on the touchpad or touch screen, the web view's own
// history gesture.
#pragma once

#include "shell/window/window.hpp"

namespace desktop {

// Switches the gesture on for the web view, once the display has a touchpad or a touch screen;
// false when the window has no web view. Main thread only (called through
// WebviewWindow::with_webview).
bool enable_back_forward_gestures(shell::NativeHandles native);

}  // namespace desktop
