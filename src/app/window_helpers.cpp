/*
 * Opens, shows, hides and steps the application's windows, reading the window list afresh on each
 * call instead of keeping one. Opening has two stages: the window is labelled and built at once,
 * then a delayed main-loop task shows it. Toggling only decides between hiding all and showing
 * all.
 */
#include "app/window_helpers.hpp"

#include <chrono>
#include <cstdio>

#include "app/window.hpp"
#include "shell/main_thread.hpp"

namespace app::window {

void open_additional_window(const shell::AppHandle& app, const std::string& startup_id) {
  auto state = app.try_state<config::MultiWindowState>();
  if (!state) return;
  std::string label = next_window_label(*state);
  auto window = build_configured_window(app, state->app_config, state->shell_config, label);
  if (!window) return;  // dropped: the number is used up, nothing else happens
  (void)window->set_startup_id(startup_id);
  open_additional_window_safe(*window);
}

void open_additional_window_safe(shell::WebviewWindow window) {
  // The task owns its window handle, so the caller's may go out of scope during the wait.
  shell::main_thread::post_after(std::chrono::seconds(3),
                                 [window = std::move(window)] { show_and_focus_window(window); });
}

// A window that is already visible is left alone, so a late call does not pull focus to it.
void show_and_focus_window(const shell::WebviewWindow& window) {
  auto visible = window.is_visible();
  if (!visible || *visible) return;  // a failed query counts as visible
  (void)window.show();
  (void)window.set_focus();
}

void hide_all_windows(const shell::AppHandle& app) {
  for (const auto& window : app.webview_windows()) (void)window.hide();
}

void show_all_windows(const shell::AppHandle& app) {
  auto windows = app.webview_windows();
  for (const auto& window : windows) {
    (void)window.unminimize();
    (void)window.show();
  }
  // Focus is given once, after the loop: to the main window, or without one to the first listed.
  if (auto main = app.get_webview_window(kMainLabel)) {
    (void)main->set_focus();
  } else if (!windows.empty()) {
    (void)windows.front().set_focus();
  }
}

// One shown window is enough to hide all: with one visible and one hidden, the first call hides
// both and the next shows both.
void toggle_all_windows(const shell::AppHandle& app) {
  bool any_shown = false;
  for (const auto& window : app.webview_windows()) {
    auto visible = window.is_visible();
    auto minimized = window.is_minimized();
    // A minimized window counts as not shown. A failed visibility query counts as hidden, a failed
    // minimized query as not minimized.
    if (visible.ok() && *visible && !(minimized.ok() && *minimized)) {
      any_shown = true;
      break;
    }
  }
  if (any_shown) {
    hide_all_windows(app);
  } else {
    show_all_windows(app);
  }
}

// Without a focused window the main one is the target; empty if that is missing too.
std::optional<shell::WebviewWindow> target_webview_window(const shell::AppHandle& app) {
  for (const auto& window : app.webview_windows()) {
    auto focused = window.is_focused();
    if (focused.ok() && *focused) return window;
  }
  return app.get_webview_window(kMainLabel);
}

void go_back(const shell::WebviewWindow& window) {
  if (auto status = window.go_back(); !status)
    std::fprintf(stderr, "[Vekk] Failed to step webview history: %s\n",
                 status.error().text().c_str());
}

void go_forward(const shell::WebviewWindow& window) {
  if (auto status = window.go_forward(); !status)
    std::fprintf(stderr, "[Vekk] Failed to step webview history: %s\n",
                 status.error().text().c_str());
}

void reload_webview(const shell::WebviewWindow& window) {
  if (auto status = window.reload(); !status)
    std::fprintf(stderr, "[Vekk] Failed to reload webview: %s\n", status.error().text().c_str());
}

}  // namespace app::window
