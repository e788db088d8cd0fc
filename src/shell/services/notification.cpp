#include "shell/services/notification.hpp"

#include <gio/gio.h>

#include "shell/core/guard.hpp"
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

// The names GIO hands a notification to, by its backends: the desktop's notification server,
// GNOME Shell's own interface, and in a sandbox the desktop portal.
bool shows_notifications(const char* name) {
  static const bool sandboxed =
      g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("GTK_USE_PORTAL");
  return g_str_equal(name, "org.freedesktop.Notifications") ||
         g_str_equal(name, "org.gtk.Notifications") ||
         (sandboxed && g_str_equal(name, "org.freedesktop.portal.Desktop"));
}

// One notification on its way: the names on the bus are asked for (those with an owner, then
// those the bus can start) before GIO is given it.
struct Showing {
  RefPtr<GApplication> app;
  RefPtr<GNotification> notification;
  std::shared_ptr<main_thread::Answer<Status>> answer;
  bool asked_activatable = false;
};

void on_names(GObject* source, GAsyncResult* result, gpointer data) noexcept;

void ask_names(std::unique_ptr<Showing> showing) {
  GDBusConnection* bus = g_application_get_dbus_connection(showing->app.get());
  const char* method = showing->asked_activatable ? "ListActivatableNames" : "ListNames";
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_names, showing.release());
}

void on_names(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
  GErrorPtr error;
  GVariant* reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, ErrorOut(error));
  bool found = false;
  if (reply) {
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (!found && g_variant_iter_next(iter, "&s", &name)) found = shows_notifications(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
  }
  guarded("Answering a notification", [&] {
    if (found) {
      // No id: every notification is a new one, as a page's notifications are.
      g_application_send_notification(showing->app.get(), nullptr, showing->notification.get());
      showing->answer->answer(Status{});
    } else if (reply && !showing->asked_activatable) {
      showing->asked_activatable = true;
      ask_names(std::move(showing));
    } else if (!reply) {
      showing->answer->answer(
          Error(ErrorKind::Io, std::string("the session bus did not list its names: ") +
                                   (error ? error->message : "unknown error")));
    } else {
      showing->answer->answer(
          Error(ErrorKind::Unsupported,
                "no notification server on the session bus (nothing owns or can start "
                "org.freedesktop.Notifications or org.gtk.Notifications)"));
    }
  });
}

}  // namespace

void NotificationBuilder::show(std::function<void(Status)> done) const {
  auto answer = std::make_shared<main_thread::Answer<Status>>(std::move(done));
  auto run = [identifier = app_.context().identifier, title = title_, body = body_, answer] {
    std::string why;
    GApplication* app = registered_application(identifier, why);
    if (!app) return answer->answer(Error(ErrorKind::Unsupported, why));
    auto notification = RefPtr<GNotification>::adopt(g_notification_new(title.c_str()));
    if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
    ask_names(std::make_unique<Showing>(
        Showing{RefPtr<GApplication>::take(app), std::move(notification), answer, false}));
  };
  if (main_thread::is_current()) {
    run();
  } else {
    main_thread::post(std::move(run));
  }
}

}  // namespace shell::services
