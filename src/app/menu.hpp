// The application menu: the menu bar with its seven submenus and the handler of its custom
// items. On this platform "CmdOrCtrl" is Ctrl and "Option" is Alt; the bar sits at the top of
// every window.
#pragma once

#include <string>

#include "shell/app.hpp"

namespace app::menu {

// The project page of the tool the application was built with, opened by the Help item.
inline constexpr char kProjectPage[] = "https://ombrel.online/vekk";

shell::Status build_app_menu(const shell::AppHandle& app, bool multi_window, bool enable_find);
void menu_event_handler(shell::AppHandle& app, const std::string& id);

}  // namespace app::menu
