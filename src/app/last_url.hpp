// The main window reopens on the page it showed when it was last closed or when the application
// last quit: "last-url.txt" in the application's data folder.
#pragma once

#include <optional>
#include <string>

#include "app/config.hpp"
#include "shell/app.hpp"

namespace app::window {

inline constexpr char kLastUrlFile[] = "last-url.txt";

bool should_restore_last_url(const config::WindowConfig& window_config);

// The stored http or https URL, or none (missing, unreadable, foreign or not a URL); failures
// other than a missing file are printed.
std::optional<std::string> restore_last_url(const shell::AppHandle& app);

// Stores the main window's current URL when it is an http or https URL.
void save_last_url(const shell::AppHandle& app);

}  // namespace app::window
