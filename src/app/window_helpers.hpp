// Small window operations shared by the menu, tray, shortcut, second-launch, page-load and
// command handlers. None reports an error to its caller: failures are ignored or printed.
#pragma once

#include <optional>

#include "shell/app.hpp"

namespace app::window {

// `startup_id`: the startup id of the launch the window answers, if any
// (shell::WebviewWindow::set_startup_id).
void open_additional_window(const shell::AppHandle& app, const std::string& startup_id = {});
// Shows and focuses the new window three seconds after it was built, unless it is visible; the
// check and both calls run together on the main loop.
void open_additional_window_safe(shell::WebviewWindow window);
void show_and_focus_window(const shell::WebviewWindow& window);
void hide_all_windows(const shell::AppHandle& app);
void show_all_windows(const shell::AppHandle& app);
void toggle_all_windows(const shell::AppHandle& app);
std::optional<shell::WebviewWindow> target_webview_window(const shell::AppHandle& app);
void go_back(const shell::WebviewWindow& window);
void go_forward(const shell::WebviewWindow& window);
void reload_webview(const shell::WebviewWindow& window);

}  // namespace app::window
