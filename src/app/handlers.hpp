// The startup reveal and the application's shell hooks: page loads, window events, run
// events and the second-instance callback. They decide when the main window is shown, what
// closing it does and when its last URL is stored.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace app {

// True once the automatic reveal of the main window has been made, or is no longer wanted
// because the user has shown, hidden or toggled windows. Never goes back to false.
using RevealedFlag = std::shared_ptr<std::atomic<bool>>;

// The window work below is posted to the main loop (after a delay where one is named), never
// run by a worker: the hook that asks for it has returned by the time the window changes.
void reveal_startup_window(shell::WebviewWindow window, const RevealedFlag& revealed);
void reveal_task(shell::WebviewWindow window);
// Reveals the main window three seconds after setup, unless a page load has already done so.
void delayed_reveal_task(shell::WebviewWindow window, RevealedFlag revealed);
// Hides the window, leaving fullscreen first.
void hide_on_close_task(shell::WebviewWindow window);

struct PageLoadHandler {
  RevealedFlag revealed;
  bool tray_start;
  void operator()(const shell::WebviewWindow& webview, const shell::PageLoadPayload& payload) const;
};

struct WindowEventHandler {
  RevealedFlag revealed;
  bool keep_last_url;
  bool hide_on_close;
  void operator()(const shell::WebviewWindow& window, shell::WindowEvent& event) const;
};

struct RunEventHandler {
  RevealedFlag revealed;
  bool keep_last_url;
  void operator()(shell::AppHandle& app, shell::RunEvent& event) const;
};

struct SecondInstanceHandler {
  RevealedFlag revealed;
  bool multi_window;
  void operator()(const shell::AppHandle& app, const std::vector<std::string>& args,
                  const std::string& cwd, const std::string& startup_id) const;
};

}  // namespace app
