#include "shell/services/notification.hpp"

#include <gio/gio.h>

#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace shell::services {
namespace {

// The GApplication that carries the program's application id on the session bus. A
// single-instance service makes one and it becomes GIO's default; otherwise the service
// registers a non-unique one of its own the first time it is needed. Main thread only; the
// reference is kept for the life of the process, as the registration is.
GApplication* registered_application(const std::string& identifier, std::string& why) {
  static GApplication* own = nullptr;
  GApplication* app = g_application_get_default();
  if (!app) {
    if (!g_application_id_is_valid(identifier.c_str())) {
      why = "'" + identifier + "' is not a valid application id";
      return nullptr;
    }
    own = g_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    app = own;
  }
  if (!g_application_get_is_registered(app)) {
    GErrorPtr error;
    if (!g_application_register(app, nullptr, ErrorOut(error))) {
      why = std::string("the application could not be registered: ") +
            (error ? error->message : "unknown error");
      return nullptr;
    }
  }
  if (g_application_get_is_remote(app)) {
    why = "another instance owns the application id";
    return nullptr;
  }
  // GIO hands notifications to the desktop over the session bus; without one they would be
  // dropped with nothing but a warning on standard error.
  if (!g_application_get_dbus_connection(app)) {
    why = "no session bus to reach the desktop's notification server";
    return nullptr;
  }
  return app;
}

}  // namespace

Status NotificationBuilder::show() const {
  std::string identifier = app_.context().identifier;
  return main_thread::call([&]() -> Status {
    std::string why;
    GApplication* app = registered_application(identifier, why);
    if (!app) return Error(ErrorKind::Unsupported, why);
    auto notification = RefPtr<GNotification>::adopt(g_notification_new(title_.c_str()));
    if (!body_.empty()) g_notification_set_body(notification.get(), body_.c_str());
    // No id: every notification is a new one, as a page's notifications are.
    g_application_send_notification(app, nullptr, notification.get());
    return {};
  });
}

}  // namespace shell::services
