#include "app/setup.hpp"

#include <cstdio>

#include "app/documents.hpp"
#include "app/download_files.hpp"
#include "app/download_reserve.hpp"
#include "app/menu.hpp"
#include "app/notification.hpp"
#include "app/notification_clicks.hpp"
#include "app/remote_origin.hpp"
#include "app/shortcut.hpp"
#include "app/tray.hpp"
#include "app/window.hpp"
#include "shell/core/runtime.hpp"
#include "shell/main_thread.hpp"
#include "shell/menu.hpp"

namespace app::setup {

shell::Status add_remote_ipc_capability(const shell::AppHandle& app,
                                        const config::VekkConfig& app_config) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(app_config.windows.size());
  for (const auto& window : app_config.windows) entries.emplace_back(window.url_type, window.url);
  auto capability = remote_origin::remote_capability(entries, vekk::embedded::capability_json());
  if (!capability) return std::move(capability).error();
  if (!capability->has_value()) return {};
  return app.add_capability(**capability);
}

shell::Status SetupHandler::operator()(shell::AppHandle& app) {
  // The configured web site may call the commands.
  if (auto status = add_remote_ipc_capability(app, app_config); !status) return status;

  // The managed state that additional windows, "Go Home" and downloads read.
  auto state = std::make_shared<config::MultiWindowState>(shell_config, app_config);
  app.manage(state);

  // Downloads that an earlier run could not finish (it was killed, or the system went down) left
  // their temporary files; they go, off the main thread, and nothing else in the folder does.
  if (auto folder = download::find_download_dir(app)) {
    shell::runtime::spawn_blocking([folder = std::move(*folder)] {
      if (std::size_t removed = download::remove_leftovers(folder))
        std::fprintf(stderr, "[Vekk] Removed %zu unfinished downloads from %s\n", removed,
                     folder.c_str());
    });
  }

  // The native notification path while a notification server is on the session bus; otherwise,
  // silently, the notification service. The server is followed without waiting for it (one that
  // starts on demand would hold the first window back): notifications that come before the first
  // answer wait for it, and a server that comes, goes or is replaced later changes the path of
  // the notifications after it.
  if (shell::main_thread::is_current()) {
    const shell::Context& context = app.context();
    // The desktop entry carries the identifier as its name, so the server can match it.
    desktop::NotificationCenter::configure(context.product_name, context.identifier,
                                           context.default_window_icon);
    desktop::NotificationCenter::follow([app](bool available) {
      if (available)
        notification_clicks::attach(app, desktop::NotificationCenter::default_center());
      notification::notifications_of(app)->path_known(available);
    });
  } else {
    notification::notifications_of(app)->path_known(false);
  }

  // The menu bar and its handler.
  if (auto status = menu::build_app_menu(app, multi_window, enable_find); !status) return status;
  shell::on_menu_event(app, menu::menu_event_handler);

  // The main window, hidden until it is revealed.
  auto main = window::build_configured_window(app, app_config, shell_config,
                                              std::string(window::kMainLabel));
  if (!main) return std::move(main).error();

  // The tray icon; the shell's own entry is removed either way.
  if (auto status = tray::set_system_tray(app, tray, app_config.system_tray_path, multi_window,
                                          fullscreen, revealed);
      !status)
    return status;

  // The activation shortcut; its failures are printed and never stop the application.
  if (!activation_shortcut.empty())
    shortcut::set_global_shortcut(app, activation_shortcut, revealed);

  // The reveal timer, unless the application starts to the tray.
  if (!tray_start) delayed_reveal_task(*main, revealed);
  return {};
}

}  // namespace app::setup
