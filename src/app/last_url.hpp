// The main window reopens on the page it showed when it was last closed or when the application
// last quit: "last-url.txt" in the application's data folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/config.hpp"
#include "shell/app.hpp"

namespace app::last_url {

inline constexpr char kLastUrlFile[] = "last-url.txt";

// The longest URL stored or read back. A page can make its own address as long as the engine
// allows (history.replaceState), and every later start would load it; 2 MiB is the longest URL
// that the engine handles in practice.
inline constexpr std::size_t kLastUrlLimit = 2 * 1024 * 1024;

bool should_restore_last_url(const config::WindowConfig& window_config);

// The stored http or https URL, or none (missing, unreadable, foreign or not a URL); failures
// other than a missing file are printed. Only a regular file is read, without blocking on it,
// and nothing longer than kLastUrlLimit is taken.
std::optional<std::string> restore_last_url(const shell::AppHandle& app);

// Stores the main window's current URL when it is an http or https URL of at most
// kLastUrlLimit bytes.
void save_last_url(const shell::AppHandle& app);

}  // namespace app::last_url
