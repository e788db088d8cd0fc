#include "app/handlers.hpp"

#include <chrono>

#include "app/download.hpp"
#include "app/last_url.hpp"
#include "app/window.hpp"
#include "app/window_helpers.hpp"
#include "shell/main_thread.hpp"

namespace app {
namespace {

bool is_about_page(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  if (scheme.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = scheme[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != "about"[i]) return false;
  }
  return true;
}

}  // namespace

void reveal_startup_window(shell::WebviewWindow window, const RevealedFlag& revealed) {
  // Only one of the page load and the timer wins the swap, so the window is shown at most once.
  if (revealed->exchange(true)) return;
  shell::main_thread::post([window = std::move(window)] { reveal_task(window); });
}

void reveal_task(shell::WebviewWindow window) { (void)window.show(); }

void delayed_reveal_task(shell::WebviewWindow window, RevealedFlag revealed) {
  shell::main_thread::post_after(std::chrono::seconds(3),
                                 [window = std::move(window), revealed = std::move(revealed)] {
                                   reveal_startup_window(window, revealed);
                                 });
}

void hide_on_close_task(shell::WebviewWindow window) {
  shell::main_thread::post([window = std::move(window)] {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen.ok() || !*fullscreen) {
      (void)window.hide();
      return;
    }
    (void)window.set_fullscreen(false);
    // Leaving fullscreen is animated; hiding before it ends would leave the desktop confused
    // about the window's state.
    shell::main_thread::post_after(std::chrono::milliseconds(900),
                                   [window] { (void)window.hide(); });
  });
}

void PageLoadHandler::operator()(const shell::WebviewWindow& webview,
                                 const shell::PageLoadPayload& payload) const {
  // A window waits for its page to have loaded and painted: the load event of a page that has
  // painted by then, else the engine's finished load.
  if (payload.event == shell::PageLoadEvent::Started) return;
  if (is_about_page(payload.url)) return;
  const std::string& label = webview.label();
  auto app = webview.app_handle();
  if (label == app::window::kMainLabel) {
    if (tray_start) return;
    if (auto main = app.get_webview_window(app::window::kMainLabel))
      reveal_startup_window(*main, revealed);
  } else if (label.rfind(app::window::kLabelPrefix, 0) == 0) {
    if (auto window = app.get_webview_window(label)) app::window::show_and_focus_window(*window);
  }
}

void WindowEventHandler::operator()(const shell::WebviewWindow& window,
                                    shell::WindowEvent& event) const {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  bool is_main = window.label() == app::window::kMainLabel;
  if (keep_last_url && is_main) app::last_url::save_last_url(window.app_handle());
  if (hide_on_close && is_main) {
    revealed->store(true);
    hide_on_close_task(window);
    event.prevent_close();
  }
}

void RunEventHandler::operator()(shell::AppHandle& app, shell::RunEvent& event) const {
  switch (event.kind) {
    case shell::RunEventKind::Exit:
      if (keep_last_url) app::last_url::save_last_url(app);
      // No download outlives the program, and none leaves a partial file.
      app::download::end_downloads();
      break;
    case shell::RunEventKind::Reopen:
      if (event.has_visible_windows) break;
      if (auto main = app.get_webview_window(app::window::kMainLabel)) {
        revealed->store(true);
        (void)main->show();
        (void)main->set_focus();
      }
      break;
    default:
      break;
  }
}

void SecondInstanceHandler::operator()(const shell::AppHandle& app, const std::vector<std::string>&,
                                       const std::string&, const std::string& startup_id) const {
  // The window presented in answer takes the launch's startup id, so that the launcher's
  // feedback ends and the compositor may focus it.
  if (multi_window) {
    app::window::open_additional_window(app, startup_id);
    return;
  }
  if (auto main = app.get_webview_window(app::window::kMainLabel)) {
    revealed->store(true);
    (void)main->set_startup_id(startup_id);
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
  }
}

}  // namespace app
