// The setup hook: everything that needs a live application, in a fixed order, once, on the main
// thread before any window exists. An error ends the application.
#pragma once

#include <string>

#include "app/config.hpp"
#include "app/handlers.hpp"
#include "shell/app.hpp"
#include "shell/core/shell_config.hpp"

namespace app::setup {

// Lets the pages of the configured web origins call the application's commands: the compiled-in
// capability, re-labelled "vekk-configured-origins" and limited to those origins.
shell::Status add_remote_ipc_capability(const shell::AppHandle& app,
                                        const config::VekkConfig& app_config);

struct SetupHandler {
  shell::ShellConfig shell_config;
  config::VekkConfig app_config;
  std::string activation_shortcut;
  RevealedFlag revealed;
  bool multi_window = false;
  bool enable_find = false;
  bool tray = false;
  bool fullscreen = false;
  bool tray_start = false;

  shell::Status operator()(shell::AppHandle& app);
};

}  // namespace app::setup
