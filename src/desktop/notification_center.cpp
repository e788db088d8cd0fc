#include "desktop/notification_center.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <map>

#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace desktop {
namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// A desktop may start its notification server on demand; give it a moment, once, at start-up.
constexpr int kProbeTimeoutMs = 5000;
// Servers scale the image themselves; a small copy keeps every Notify message small.
constexpr int kIconSize = 128;

struct Settings {
  std::string app_name;
  std::string desktop_entry;
  std::optional<shell::Image> icon;
};

Settings& settings() {
  static Settings value;
  return value;
}

struct VariantDeleter {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, pixels.
VariantPtr image_hint(const std::optional<shell::Image>& icon) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) return nullptr;
  auto full = shell::RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
      int(icon->width), int(icon->height), int(icon->width) * 4, nullptr, nullptr));
  auto small = shell::RefPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  if (!small) return nullptr;
  int stride = gdk_pixbuf_get_rowstride(small.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(small.get());
  gsize length = gdk_pixbuf_get_byte_length(small.get());
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels, length, 1);
  return VariantPtr(g_variant_ref_sink(g_variant_new("(iiibii@ay)", kIconSize, kIconSize, stride,
                                                     TRUE, 8, 4, data)));
}

}  // namespace

// One Notify call whose id has not come back yet.
struct Pending {
  std::string identifier;
  bool withdrawn = false;
};

struct NotificationCenterImpl {
  shell::RefPtr<GDBusConnection> bus;
  std::string server_owner;  // unique name of the server we talk to; empty while none
  bool markup = false;       // the server reads bodies as markup
  VariantPtr image;
  guint watch = 0;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  // Server id -> our identifier, for the notifications the server has shown and not closed.
  std::map<guint32, std::string> delivered;
  std::list<std::shared_ptr<Pending>> pending;
  NotificationCenter::ActivationHandler handler;

  ~NotificationCenterImpl() {
    if (watch) g_bus_unwatch_name(watch);
    if (bus && action_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), action_subscription);
    if (bus && closed_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), closed_subscription);
  }

  void close_on_server(guint32 id) {
    g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
};

namespace {

using WeakImpl = std::weak_ptr<NotificationCenterImpl>;

void free_weak(gpointer data) noexcept { delete static_cast<WeakImpl*>(data); }

// Signals are believed only from the current owner of the server's name: any other peer on the
// bus could send a signal of the same shape to make us "click" a notification.
void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
               GVariant* parameters, gpointer data) noexcept {
  auto impl = static_cast<WeakImpl*>(data)->lock();
  if (!impl || !sender || impl->server_owner != sender) return;
  try {
    if (g_str_equal(member, "ActionInvoked") &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (!g_str_equal(action, "default")) return;
      auto found = impl->delivered.find(id);
      if (found == impl->delivered.end()) return;
      std::string identifier = std::move(found->second);
      impl->delivered.erase(found);
      // A clicked notification is removed first, whatever the handler does.
      impl->close_on_server(id);
      if (auto handler = impl->handler) handler(identifier);
    } else if (g_str_equal(member, "NotificationClosed") &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      impl->delivered.erase(id);
    }
  } catch (...) {
  }
}

void on_owner_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) noexcept {
  if (auto impl = static_cast<WeakImpl*>(data)->lock()) {
    if (impl->server_owner != owner) impl->delivered.clear();
    impl->server_owner = owner;
  }
}

void on_owner_vanished(GDBusConnection*, const char*, gpointer data) noexcept {
  if (auto impl = static_cast<WeakImpl*>(data)->lock()) {
    impl->server_owner.clear();
    // Ids of a server that has gone mean nothing to the next one.
    impl->delivered.clear();
  }
}

struct NotifyCall {
  WeakImpl impl;
  std::shared_ptr<Pending> pending;
};

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  shell::GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result,
                                                  shell::ErrorOut(error));
  auto impl = call->impl.lock();
  if (!impl) {
    if (reply) g_variant_unref(reply);
    return;
  }
  impl->pending.remove(call->pending);
  if (!reply) {
    std::fprintf(stderr, "[Vekk] The notification server did not take a notification: %s\n",
                 error ? error->message : "unknown error");
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  try {
    if (call->pending->withdrawn) {
      // The page closed it while the server was still showing it.
      impl->close_on_server(id);
    } else {
      impl->delivered[id] = call->pending->identifier;
    }
  } catch (...) {
  }
}

std::shared_ptr<NotificationCenter> connect_center() {
  shell::GErrorPtr error;
  auto bus = shell::RefPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, shell::ErrorOut(error)));
  if (!bus) return nullptr;
  GVariant* info = g_dbus_connection_call_sync(
      bus.get(), kName, kPath, kInterface, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
      shell::ErrorOut(error));
  if (!info) return nullptr;
  g_variant_unref(info);

  auto impl = std::make_shared<NotificationCenterImpl>();
  impl->bus = bus;
  if (GVariant* owner = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetNameOwner", g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)) {
    const char* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    impl->server_owner = name;
    g_variant_unref(owner);
  }
  if (GVariant* caps = g_dbus_connection_call_sync(
          bus.get(), kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
          G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr)) {
    GVariantIter* iter = nullptr;
    const char* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap))
      if (g_str_equal(cap, "body-markup")) impl->markup = true;
    g_variant_iter_free(iter);
    g_variant_unref(caps);
  }
  impl->image = image_hint(settings().icon);

  impl->watch = g_bus_watch_name_on_connection(bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_owner_appeared, on_owner_vanished,
                                               new WeakImpl(impl), free_weak);
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    guint id = g_dbus_connection_signal_subscribe(bus.get(), kName, kInterface, member, kPath,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                  new WeakImpl(impl), free_weak);
    (g_str_equal(member, "ActionInvoked") ? impl->action_subscription
                                          : impl->closed_subscription) = id;
  }
  return std::make_shared<NotificationCenter>(std::move(impl));
}

}  // namespace

NotificationCenter::NotificationCenter(std::shared_ptr<NotificationCenterImpl> impl)
    : impl_(std::move(impl)) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::configure(std::string app_name, std::string desktop_entry,
                                   std::optional<shell::Image> icon) {
  settings() = Settings{std::move(app_name), std::move(desktop_entry), std::move(icon)};
}

std::shared_ptr<NotificationCenter> NotificationCenter::default_center() {
  if (!shell::main_thread::is_current()) return nullptr;
  // Asked once; main thread only, so the cell needs no lock.
  static bool asked = false;
  static std::shared_ptr<NotificationCenter> center;
  if (!asked) {
    asked = true;
    center = connect_center();
  }
  return center;
}

void NotificationCenter::set_activation_handler(ActivationHandler handler) {
  impl_->handler = std::move(handler);
}

void NotificationCenter::deliver(const std::string& title, const std::string& body,
                                 const std::string& identifier) {
  const Settings& config = settings();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(config.desktop_entry.c_str()));
  if (impl_->image) g_variant_builder_add(&hints, "{sv}", "image-data", impl_->image.get());
  // A server that reads markup would otherwise take a page's "<a href>" or "<img src>" as
  // instructions; the text is shown as the page wrote it.
  shell::GCharPtr escaped(impl_->markup ? g_markup_escape_text(body.c_str(), -1) : nullptr);
  const char* actions[] = {"default", "Open", nullptr};
  GVariant* parameters =
      g_variant_new("(susss^asa{sv}i)", config.app_name.c_str(), guint32(0), "", title.c_str(),
                    escaped ? escaped.get() : body.c_str(), actions, &hints, -1);
  auto pending = std::make_shared<Pending>(Pending{identifier, false});
  impl_->pending.push_back(pending);
  g_dbus_connection_call(impl_->bus.get(), kName, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_notify_reply, new NotifyCall{impl_, std::move(pending)});
}

void NotificationCenter::remove_delivered(const std::string& identifier) {
  for (auto& pending : impl_->pending)
    if (pending->identifier == identifier) pending->withdrawn = true;
  for (auto it = impl_->delivered.begin(); it != impl_->delivered.end();) {
    if (it->second == identifier) {
      impl_->close_on_server(it->first);
      it = impl_->delivered.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace desktop
