// The application's native commands, reached by page scripts through the page bridge. The bridge
// has already checked the permissions; the handler finds the command by its exact name, reads
// its parameters in declaration order and answers the page's call.
#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"

namespace app::invoke {

// True when `call` names one of the application's commands (whatever happens afterwards);
// false for any other name, which the bridge then rejects.
bool app_command_handler(shell::Invocation& call);

// Command bodies: null (std::nullopt) on success, else the error text for the page.
using CommandResult = std::optional<std::string>;

// The zoom factor for a percentage: percent / 100, kept between 0.3 and 2.0.
double zoom_factor(double percent);

CommandResult update_theme_mode(const shell::AppHandle& app, const std::string& mode);
CommandResult set_zoom(const shell::WebviewWindow& window, double percent);
CommandResult webview_navigate(const shell::WebviewWindow& window, const std::string& action);
CommandResult set_title_bar_color(const shell::WebviewWindow& window, std::uint8_t red,
                                  std::uint8_t green, std::uint8_t blue);

}  // namespace app::invoke
