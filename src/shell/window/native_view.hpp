// Opens the native handles that the application passes from a window to the desktop layer. This
// header includes GTK and WebKit, which are private to the shell and desktop libraries, so the
// application cannot include it and sees only the closed handles. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window/window.hpp"

namespace shell {

struct NativeAccess {
  static NativeHandles wrap(GtkWindow* window, WebKitWebView* webview) noexcept {
    NativeHandles handles;
    handles.window_ = reinterpret_cast<NativeWindow*>(window);
    handles.webview_ = reinterpret_cast<NativeWebView*>(webview);
    return handles;
  }
  static GtkWindow* window(const NativeHandles& handles) noexcept {
    auto* window = reinterpret_cast<GtkWindow*>(handles.window_);
    return window && GTK_IS_WINDOW(window) ? window : nullptr;
  }
  static WebKitWebView* webview(const NativeHandles& handles) noexcept {
    auto* view = reinterpret_cast<WebKitWebView*>(handles.webview_);
    return view && WEBKIT_IS_WEB_VIEW(view) ? view : nullptr;
  }
};

// The handles of a window and its web view (both borrowed).
inline NativeHandles native_handles(GtkWindow* window, WebKitWebView* webview) noexcept {
  return NativeAccess::wrap(window, webview);
}

// The window and the web view behind the handles, or null where the handles hold none.
inline GtkWindow* native_window(const NativeHandles& handles) noexcept {
  return NativeAccess::window(handles);
}
inline WebKitWebView* native_webview(const NativeHandles& handles) noexcept {
  return NativeAccess::webview(handles);
}

}  // namespace shell
