#include "desktop/gestures.hpp"

#include <webkit2/webkit2.h>

namespace desktop {

bool enable_back_forward_gestures(shell::NativeHandles native) {
  auto* view = static_cast<WebKitWebView*>(native.webview);
  if (!view || !WEBKIT_IS_WEB_VIEW(view)) return false;
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view),
                                                             TRUE);
  return true;
}

}  // namespace desktop
