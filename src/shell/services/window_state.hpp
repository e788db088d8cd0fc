// Window-state persistence: each window's size, position, maximized state and decorations (or
// fullscreen state, by the flag set) are restored when the window is built and saved when the
// application exits and on request, in one JSON file of the application's data folder.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/app.hpp"
#include "shell/core/window_state_file.hpp"

namespace shell::services {

class WindowState final : public Service {
 public:
  // `flags`: the kinds of state restored and saved at exit (window_state::Flag bits).
  explicit WindowState(std::uint32_t flags);
  ~WindowState() override;

  std::string_view name() const override { return "window-state"; }
  Status initialize(AppHandle& app) override;
  void on_window_created(const WebviewWindow& window) override;
  void on_run_event(AppHandle& app, RunEvent& event) override;

  // Saves the given kinds of state of every open window (main thread).
  Status save(std::uint32_t flags);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Saves through the application's window-state service; an error when it has none.
Status save_window_state(const AppHandle& app, std::uint32_t flags);

}  // namespace shell::services
