// Back and forward by a horizontal swipe on the touchpad or touch screen, the web view's own
// history gesture (see gestures.cpp).
#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// Switches the gesture on for the web view, once the display has a touchpad or a touch screen.
// Main thread only.
void enable_back_forward_gestures(WebKitWebView* view);

}  // namespace shell
