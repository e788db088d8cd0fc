/*
 * Turns on WebKitGTK's swipe navigation through the web view's settings object.
 */
#include "desktop/gestures.hpp"

#include <webkit2/webkit2.h>

#include "shell/window/native_view.hpp"

namespace desktop {

bool enable_back_forward_gestures(shell::NativeHandles native) {
  WebKitWebView* view = shell::native_webview(native);
  if (!view) return false;
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view),
                                                              TRUE);
  // True means only that the setting was made, not that a touch device exists.
  return true;
}

}  // namespace desktop
