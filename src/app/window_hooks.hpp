// The hooks the window builder installs on every window (new window, navigation, document
// title) and the native work it runs after a build (the tab bar's "+" action).
// On this platform the "+" action is the Ctrl+T window action of the desktop layer.
#pragma once

#include <string>
#include <string_view>

#include "app/config.hpp"
#include "shell/app.hpp"
#include "shell/core/shell_config.hpp"
#include "shell/window/window_builder.hpp"

namespace app::window {

// Whether a window opened while `new_window` is off may still become an in-app window: only
// about:blank, also with a query or fragment, which pages open first and fill in afterwards.
bool is_blank_popup_url(std::string_view url);

// The title of a new pop-up: the URL's host, or the whole URL when it has none.
std::string popup_title(std::string_view url);

shell::NewWindowHook new_window_handler(const shell::AppHandle& app,
                                        const config::VekkConfig& app_config,
                                        const shell::ShellConfig& shell_config, bool new_window);

bool navigation_handler(const std::string& url);

void title_changed_handler(const shell::WebviewWindow& window, const std::string& title);

// Posted to the main thread after every multi-window build. The "+" action (Ctrl+T) opens an
// additional window of `app`.
void install_new_tab_action(const shell::AppHandle& app, shell::WebviewWindow window);

}  // namespace app::window
