/*
 * Maps a direction flag to WebKitGTK's own back or forward call, doing nothing without a web view.
 */
#include "desktop/history.hpp"

#include <webkit2/webkit2.h>

#include "shell/window/native_view.hpp"

namespace desktop {

void step_history(shell::NativeHandles native, bool back) {
  WebKitWebView* view = shell::native_webview(native);
  if (!view) return;
  if (back) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_go_forward(view);
  }
}

}  // namespace desktop
