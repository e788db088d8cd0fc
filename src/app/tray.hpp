// The tray icon with its small menu (New Window, Hide, Show, Quit) and the left-click toggle. On
// this platform it is a StatusNotifierItem; the desktop's tray host shows it.
#pragma once

#include <string>

#include "app/handlers.hpp"
#include "shell/app.hpp"
#include "shell/tray/tray.hpp"

namespace app::tray {

inline constexpr char kShellTrayId[] = "vekk-tray";

shell::Status set_system_tray(const shell::AppHandle& app, bool enabled,
                              const std::string& system_tray_path, bool multi_window,
                              bool fullscreen, const RevealedFlag& revealed);

struct TrayMenuHandler {
  RevealedFlag revealed;
  bool fullscreen = false;
  void operator()(shell::AppHandle& app, const std::string& id) const;
};

struct TrayIconHandler {
  RevealedFlag revealed;
  void operator()(shell::AppHandle& app, const shell::TrayIconEvent& event) const;
};

}  // namespace app::tray
