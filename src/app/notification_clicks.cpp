#include "app/notification_clicks.hpp"

#include <optional>
#include <utility>

#include "app/notification.hpp"
#include "shell/main_thread.hpp"

namespace app::notification_clicks {

void attach(const shell::AppHandle& app,
            const std::shared_ptr<desktop::NotificationCenter>& center) {
  if (!shell::main_thread::is_current() || !center) return;
  // The centre outlives the application's windows; its handlers hold the application weakly.
  std::weak_ptr<shell::AppImpl> weak_app = app.impl();
  center->set_activation_handler([weak_app](const std::string& identifier) {
    if (auto impl = weak_app.lock()) on_click(shell::AppHandle(std::move(impl)), identifier);
  });
  center->set_close_handler([weak_app](const std::string& identifier) {
    if (auto impl = weak_app.lock()) on_dismiss(shell::AppHandle(std::move(impl)), identifier);
  });
}

namespace {

// The window and the page's id that an identifier names; none for a malformed identifier or a
// window that has been closed since.
std::optional<std::pair<shell::WebviewWindow, std::string>> raiser(const shell::AppHandle& app,
                                                                   const std::string& identifier) {
  auto bar = identifier.rfind('|');
  if (bar == std::string::npos) return std::nullopt;
  std::string id = identifier.substr(bar + 1);
  if (notification::validate_id(id)) return std::nullopt;
  auto window = app.get_webview_window(identifier.substr(0, bar));
  if (!window) return std::nullopt;
  return std::make_pair(std::move(*window), std::move(id));
}

}  // namespace

void on_click(const shell::AppHandle& app, const std::string& identifier) {
  auto found = raiser(app, identifier);
  if (!found) return;
  auto& [window, id] = *found;
  (void)window.unminimize();
  (void)window.show();
  (void)window.set_focus();
  // The id is limited to letters, digits, "-" and "_" by validate_id, so it cannot leave the
  // string literal.
  (void)window.eval("window.__VEKK__?.notificationClick?.('" + id + "')");
}

void on_dismiss(const shell::AppHandle& app, const std::string& identifier) {
  auto found = raiser(app, identifier);
  if (!found) return;
  auto& [window, id] = *found;
  // As above, the id cannot leave the string literal.
  (void)window.eval("window.__VEKK__?.notificationClosed?.('" + id + "')");
}

}  // namespace app::notification_clicks
