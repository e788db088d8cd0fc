// Webview windows: a GTK window holding one WebKit web view, reached through handles that may be
// copied freely and used from any thread (off the main thread a call is posted to the main loop
// and waits for its answer). A handle to a window that has closed answers every call with an
// error. No GTK or WebKit type appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace shell {

class AppHandle;
struct WindowImpl;

enum class Theme { Light, Dark };

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

enum class UserAttention { Critical, Informational };

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::optional<std::int64_t> expires;  // seconds since the epoch; none for a session cookie
};

struct NativeWindow;
struct NativeWebView;

// The toolkit objects behind a window, for the desktop layer. The application hands them on but
// cannot open them: only shell/window/native_view.hpp turns them into the GTK window and the web
// view, and it includes GTK and WebKit, which the application's library cannot reach. Borrowed,
// main thread only; an empty one stands for a window without them.
class NativeHandles {
 public:
  NativeHandles() = default;
  bool has_webview() const noexcept { return webview_ != nullptr; }

 private:
  friend struct NativeAccess;
  NativeWindow* window_ = nullptr;
  NativeWebView* webview_ = nullptr;
};

// Set as object data on a web view by the code that answers its authentication requests itself
// (it connects its handler after the web view is built); without it the shell cancels every
// request, so that the engine's own password dialog never appears.
inline constexpr const char* kAuthenticationHandlerKey = "vekk-authentication-handler";

class WebviewWindow {
 public:
  explicit WebviewWindow(std::shared_ptr<WindowImpl> impl);

  const std::string& label() const noexcept;
  AppHandle app_handle() const;
  bool operator==(const WebviewWindow& other) const noexcept { return impl_ == other.impl_; }

  Status show() const;
  Status hide() const;
  Status set_focus() const;
  // Hands the window the startup notification id (X11) or activation token (Wayland) of the
  // launch it answers, so that the launcher's feedback ends when the window is shown (at once
  // when it is shown already) and the compositor may give it the focus. Call before showing.
  Status set_startup_id(std::string id) const;
  Status unminimize() const;
  Status minimize() const;
  Status maximize() const;
  Status unmaximize() const;
  Status toggle_maximize() const;
  Status close() const;
  // Begins a window move with the pointer (the window manager takes over until release).
  Status start_dragging() const;

  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_focused() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_always_on_top() const;

  Status set_fullscreen(bool on) const;
  Status set_always_on_top(bool on) const;
  Status set_resizable(bool on) const;
  Status set_title(std::string title) const;
  Result<std::string> title() const;
  // none = follow the system appearance.
  Status set_theme(std::optional<Theme> theme) const;
  Result<Theme> theme() const;
  Status set_background_color(std::optional<Color> color) const;
  Status request_user_attention(std::optional<UserAttention> kind) const;

  // Runs a script in the page's main frame; the result is not awaited.
  Status eval(std::string script) const;
  // Runs a script in the page's main frame and calls `done` on the main thread, exactly once,
  // with its result as text (an error when the script threw or the window has closed).
  void eval_for_text(std::string script, std::function<void(Result<std::string>)> done) const;
  Status navigate(std::string url) const;
  Status reload() const;
  // One step back or forward in the web view's own history; past either end nothing happens.
  Status go_back() const;
  Status go_forward() const;
  Result<std::string> url() const;
  Status set_zoom(double factor) const;
  Result<double> zoom() const;
  Status clear_all_browsing_data() const;
  // Clears every kind of website data of the web view (cookies, caches, storage) and calls
  // `done` on the main thread with the outcome, once the engine has finished.
  void clear_all_browsing_data(std::function<void(Status)> done) const;
  // The cookies the web view would send to `url`, or all of its cookies. These wait for the web
  // engine, so only a thread other than the main thread may call them (on the main thread they
  // answer with an error at once); the main thread uses the asynchronous forms.
  Result<std::vector<Cookie>> cookies_for_url(std::string url) const;
  Result<std::vector<Cookie>> cookies() const;
  // Start the same reads and return at once; `done` runs later on the main thread, exactly once
  // (with an error when the window has closed).
  using CookiesCallback = std::function<void(Result<std::vector<Cookie>>)>;
  void cookies_for_url_async(std::string url, CookiesCallback done) const;
  void cookies_async(CookiesCallback done) const;
  // Pastes the clipboard's plain text into the page's focused editable element.
  Status paste_as_plain_text() const;
  Status print() const;
  Status toggle_devtools() const;

  // Runs `fn` with the native window and web view on the main thread, after the current
  // main-thread work (posted, not awaited). An error when the window has closed.
  Status with_webview(std::function<void(NativeHandles)> fn) const;

  const std::shared_ptr<WindowImpl>& impl() const noexcept { return impl_; }

 private:
  std::shared_ptr<WindowImpl> impl_;
};

}  // namespace shell
