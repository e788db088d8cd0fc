// One tray icon as a StatusNotifierItem (main thread only). It is built unpublished and goes on
// the bus when published, so an icon that setup removes right away never appears.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/tray/tray.hpp"

typedef struct _DbusmenuServer DbusmenuServer;

namespace shell {

struct AppImpl;

struct TrayImpl {
  std::string id;
  std::string title;
  std::vector<TrayMenuItem> items;
  std::optional<OwnedImage> icon;
  TrayMenuHandler menu_handler;
  TrayEventHandler event_handler;
  std::weak_ptr<AppImpl> app;

  // Set while published.
  RefPtr<GDBusConnection> bus;
  std::string bus_name;
  guint owner_id = 0;
  guint object_id = 0;
  guint watch_id = 0;
  RefPtr<DbusmenuServer> menu_server;
  bool told_no_host = false;

  ~TrayImpl();
  // Exports the item and its menu and registers with the tray host (now or when one appears).
  Status publish();
  void unpublish();
};

// Publishes every tray icon built so far; later ones publish when built (main thread).
void publish_trays(AppImpl& app);
// The tray entry that the context declares, built unpublished (main thread).
void create_context_tray(AppImpl& app);

}  // namespace shell
