/*
 * Builds the tray icon with its menu and turns menu choices and left clicks into window actions.
 * set_system_tray hands the shared revealed flag to both handlers, which set it before they hide,
 * show or toggle windows. Quit saves the window state and then asks the application to exit.
 */
#include "app/tray.hpp"

#include <cstdio>

#include "app/window_helpers.hpp"
#include "shell/services/window_state.hpp"

namespace app::tray {

shell::Status set_system_tray(const shell::AppHandle& app, bool enabled,
                              const std::string& system_tray_path, bool multi_window,
                              bool fullscreen, const RevealedFlag& revealed) {
  if (!enabled) {
    (void)shell::remove_tray_by_id(app, kShellTrayId);
    return {};
  }
  // TrayMenuHandler matches these ids as plain text, so an id changed here must change there too;
  // an id without a branch does nothing.
  std::vector<shell::TrayMenuItem> items;
  if (multi_window) items.push_back({"tray_new_window", "New Window", true});
  items.push_back({"hide_app", "Hide", true});
  items.push_back({"show_app", "Show", true});
  items.push_back({"quit", "Quit", true});

  (void)shell::remove_tray_by_id(app, kShellTrayId);
  shell::TrayIconBuilder builder;
  builder.menu(std::move(items))
      .on_menu_event(TrayMenuHandler{revealed, fullscreen})
      .on_tray_icon_event(TrayIconHandler{revealed});

  // The configured image (a relative path is taken from the working folder), else the default
  // window icon; a file that cannot be read falls back without a word.
  std::optional<shell::OwnedImage> image;
  if (!system_tray_path.empty())
    if (auto loaded = shell::load_image(system_tray_path)) image = std::move(*loaded);
  if (!image && app.context().default_window_icon)
    image = shell::to_owned(*app.context().default_window_icon);
  if (image)
    builder.icon(std::move(*image));
  else
    std::fprintf(stderr, "[Vekk] No tray icon available; tray will build without an icon.\n");

  auto icon = builder.build(app);
  if (!icon) return std::move(icon).error();
  // The icon keeps its own colours instead of being treated as a template to recolour. The status
  // of this call is the function's result, so a failure here also fails setup.
  return icon->set_icon_as_template(false);
}

void TrayMenuHandler::operator()(shell::AppHandle& app, const std::string& id) const {
  namespace ws = shell::window_state;
  if (id == "tray_new_window") {
    window::open_additional_window(app);
  } else if (id == "hide_app") {
    // Set before hiding, so that a startup reveal still pending does not bring the main window
    // back.
    revealed->store(true);
    window::hide_all_windows(app);
  } else if (id == "show_app") {
    revealed->store(true);
    window::show_all_windows(app);
  } else if (id == "quit") {
    (void)shell::services::save_window_state(app,
                                             fullscreen ? ws::kAll : ws::kAll & ~ws::kFullscreen);
    // Exit comes after the save, whose failure is ignored so that Quit still works. Unless the
    // site is configured as fullscreen, the fullscreen bit is masked out of what is saved.
    app.exit(0);
  }
}

void TrayIconHandler::operator()(shell::AppHandle& app, const shell::TrayIconEvent& event) const {
  // A click reports both a press and a release of the button; acting on the release alone keeps
  // one click from toggling twice.
  if (event.kind != shell::TrayIconEvent::Kind::Click || event.button != shell::MouseButton::Left ||
      event.state != shell::MouseButtonState::Up)
    return;
  revealed->store(true);
  window::toggle_all_windows(app);
}

}  // namespace app::tray
