#include "desktop/history.hpp"

#include <webkit2/webkit2.h>

namespace desktop {

void step_history(shell::NativeHandles native, bool back) {
  auto* view = static_cast<WebKitWebView*>(native.webview);
  if (!view) return;
  if (back) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_go_forward(view);
  }
}

}  // namespace desktop
