#include "desktop/notification_center.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <list>
#include <map>

#include "shell/core/runtime.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace desktop {
namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// A desktop may start its notification server on demand; give it a moment, once, at start-up.
constexpr int kProbeTimeoutMs = 5000;
// Servers scale the image themselves; a small copy keeps the icon file small.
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

// Notifications waiting for the server: handed over and not yet answered, in all centres.
std::atomic<int> waiting{0};

// The program's icon as a small PNG file that every notification names ("image-path"), so
// that each Notify message stays small instead of carrying the picture's bytes. Written once,
// atomically, into the user's private runtime folder; none when it cannot be written. Runs on
// the blocking pool.
std::string write_icon_file(const std::optional<shell::Image>& icon,
                            const std::string& desktop_entry) {
  if (!icon || icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) return {};
  auto full = shell::RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
      int(icon->width), int(icon->height), int(icon->width) * 4, nullptr, nullptr));
  auto small = shell::RefPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  if (!small) return {};
  shell::GCharPtr png_data;
  gsize png_size = 0;
  shell::GErrorPtr error;
  {
    gchar* buffer = nullptr;
    if (!gdk_pixbuf_save_to_buffer(small.get(), &buffer, &png_size, "png", shell::ErrorOut(error),
                                   nullptr)) {
      std::fprintf(stderr, "[Vekk] Cannot encode the notification icon: %s\n",
                   error ? error->message : "unknown error");
      return {};
    }
    png_data.reset(buffer);
  }
  std::string name = desktop_entry.empty() ? std::string("vekk") : desktop_entry;
  shell::GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), name.c_str(), nullptr));
  shell::GCharPtr path(g_build_filename(folder.get(), "notification-icon.png", nullptr));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0 ||
      !g_file_set_contents_full(path.get(), png_data.get(), gssize(png_size),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, shell::ErrorOut(error))) {
    std::fprintf(stderr, "[Vekk] Cannot write the notification icon %s: %s\n", path.get(),
                 error ? error->message : g_strerror(errno));
    return {};
  }
  shell::GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

}  // namespace

// One Notify call whose id has not come back yet (sent or still queued).
struct Pending {
  std::string identifier;
  bool withdrawn = false;
};

// A Notify call that waits for one of the `kMaxSent` places on the way to the server.
struct QueuedNotify {
  VariantPtr parameters;
  std::shared_ptr<Pending> pending;
  NotificationCenter::Place place;
};

struct NotificationCenterImpl {
  shell::RefPtr<GDBusConnection> bus;
  std::string server_owner;  // unique name of the server we talk to; empty while none
  bool markup = false;       // the server reads bodies as markup
  std::string icon_uri;      // the icon file every notification names; empty for none
  int sent = 0;              // Notify calls on their way, at most kMaxSent
  std::deque<QueuedNotify> queue;
  guint watch = 0;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  // Server id -> our identifier, for the notifications the server has shown and not closed.
  std::map<guint32, std::string> delivered;
  std::list<std::shared_ptr<Pending>> pending;
  NotificationCenter::ActivationHandler handler;

  ~NotificationCenterImpl() {
    if (watch) g_bus_unwatch_name(watch);
    if (bus && action_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), action_subscription);
    if (bus && closed_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), closed_subscription);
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
  NotificationCenter::Place place;
};

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept;

// Sends queued notifications while fewer than kMaxSent are on their way.
void send_queued(const std::shared_ptr<NotificationCenterImpl>& impl) {
  while (impl->sent < NotificationCenter::kMaxSent && !impl->queue.empty()) {
    QueuedNotify next = std::move(impl->queue.front());
    impl->queue.pop_front();
    // The page closed it before it was sent: the server never hears of it, and its place is free.
    if (next.pending->withdrawn) {
      impl->pending.remove(next.pending);
      continue;
    }
    ++impl->sent;
    g_dbus_connection_call(impl->bus.get(), kName, kPath, kInterface, "Notify",
                           next.parameters.get(), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_notify_reply,
                           new NotifyCall{impl, std::move(next.pending), std::move(next.place)});
  }
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  // The place is given back whatever the answer was.
  call->place.release();
  shell::GErrorPtr error;
  GVariant* reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, shell::ErrorOut(error));
  auto impl = call->impl.lock();
  if (!impl) {
    if (reply) g_variant_unref(reply);
    return;
  }
  impl->pending.remove(call->pending);
  --impl->sent;
  try {
    send_queued(impl);
  } catch (...) {
  }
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

// The centre the probe found; main thread only.
struct CenterCell {
  std::shared_ptr<NotificationCenter> center;
};

CenterCell& center_cell() {
  static CenterCell cell;
  return cell;
}

// One probe of the session bus, passed from one asynchronous step to the next. Each step runs on
// the main thread, where the bus delivers its answers.
struct Probe {
  std::function<void(std::shared_ptr<NotificationCenter>)> done;
  std::shared_ptr<NotificationCenterImpl> impl = std::make_shared<NotificationCenterImpl>();
};

void finish_probe(std::unique_ptr<Probe> probe, bool found) noexcept {
  try {
    std::shared_ptr<NotificationCenter> center;
    if (found) {
      auto& impl = probe->impl;
      impl->watch = g_bus_watch_name_on_connection(
          impl->bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner_appeared,
          on_owner_vanished, new WeakImpl(impl), free_weak);
      for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
        guint id = g_dbus_connection_signal_subscribe(impl->bus.get(), kName, kInterface, member,
                                                      kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_signal, new WeakImpl(impl), free_weak);
        (g_str_equal(member, "ActionInvoked") ? impl->action_subscription
                                              : impl->closed_subscription) = id;
      }
      center = std::make_shared<NotificationCenter>(impl);
    }
    center_cell().center = center;
    if (probe->done) probe->done(std::move(center));
  } catch (...) {
    std::fputs("[Vekk] Setting up notifications failed\n", stderr);
  }
}

// Last step: the icon file, written on the blocking pool, then back on the main thread.
void write_icon_then_finish(std::unique_ptr<Probe> probe) {
  const Settings& config = settings();
  auto shared = std::shared_ptr<Probe>(probe.release());
  shell::runtime::spawn_blocking([shared, icon = config.icon, entry = config.desktop_entry] {
    std::string uri = write_icon_file(icon, entry);
    shell::main_thread::post([shared, uri = std::move(uri)] {
      shared->impl->icon_uri = uri;
      finish_probe(std::make_unique<Probe>(std::move(*shared)), true);
    });
  });
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  if (GVariant* caps = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
    GVariantIter* iter = nullptr;
    const char* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap))
      if (g_str_equal(cap, "body-markup")) probe->impl->markup = true;
    g_variant_iter_free(iter);
    g_variant_unref(caps);
  }
  try {
    write_icon_then_finish(std::move(probe));
  } catch (...) {
    std::fputs("[Vekk] Setting up notifications failed\n", stderr);
  }
}

void on_name_owner(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  if (GVariant* owner = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
    const char* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    try {
      probe->impl->server_owner = name;
    } catch (...) {
    }
    g_variant_unref(owner);
  }
  GDBusConnection* bus = probe->impl->bus.get();
  g_dbus_connection_call(bus, kName, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
                         on_capabilities, probe.release());
}

void on_server_information(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GVariant* info = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!info) return finish_probe(std::move(probe), false);
  g_variant_unref(info);
  GDBusConnection* bus = probe->impl->bus.get();
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kName),
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_owner,
                         probe.release());
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  auto bus = shell::RefPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!bus) return finish_probe(std::move(probe), false);
  probe->impl->bus = bus;
  // A desktop may start its notification server on demand; it has 5 s to answer.
  g_dbus_connection_call(bus.get(), kName, kPath, kInterface, "GetServerInformation", nullptr,
                         G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
                         on_server_information, probe.release());
}

}  // namespace

NotificationCenter::NotificationCenter(std::shared_ptr<NotificationCenterImpl> impl)
    : impl_(std::move(impl)) {}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::configure(std::string app_name, std::string desktop_entry,
                                   std::optional<shell::Image> icon) {
  settings() = Settings{std::move(app_name), std::move(desktop_entry), std::move(icon)};
}

NotificationCenter::Place& NotificationCenter::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void NotificationCenter::Place::release() noexcept {
  if (std::exchange(held_, false)) waiting.fetch_sub(1);
}

NotificationCenter::Place NotificationCenter::reserve_place() {
  Place place;
  int now = waiting.load();
  while (now < kMaxSent + kMaxQueued) {
    if (waiting.compare_exchange_weak(now, now + 1)) {
      place.held_ = true;
      break;
    }
  }
  return place;
}

void NotificationCenter::probe(std::function<void(std::shared_ptr<NotificationCenter>)> done) {
  auto probe = std::make_unique<Probe>();
  probe->done = std::move(done);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, probe.release());
}

std::shared_ptr<NotificationCenter> NotificationCenter::default_center() {
  if (!shell::main_thread::is_current()) return nullptr;
  return center_cell().center;
}

void NotificationCenter::set_activation_handler(ActivationHandler handler) {
  impl_->handler = std::move(handler);
}

void NotificationCenter::deliver(const std::string& title, const std::string& body,
                                 const std::string& identifier, Place place) {
  const Settings& config = settings();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(config.desktop_entry.c_str()));
  if (!impl_->icon_uri.empty())
    g_variant_builder_add(&hints, "{sv}", "image-path",
                          g_variant_new_string(impl_->icon_uri.c_str()));
  // A server that reads markup would otherwise take a page's "<a href>" or "<img src>" as
  // instructions; the text is shown as the page wrote it.
  shell::GCharPtr escaped(impl_->markup ? g_markup_escape_text(body.c_str(), -1) : nullptr);
  const char* actions[] = {"default", "Open", nullptr};
  GVariant* parameters =
      g_variant_new("(susss^asa{sv}i)", config.app_name.c_str(), guint32(0), "", title.c_str(),
                    escaped ? escaped.get() : body.c_str(), actions, &hints, -1);
  auto pending = std::make_shared<Pending>(Pending{identifier, false});
  impl_->pending.push_back(pending);
  impl_->queue.push_back(QueuedNotify{VariantPtr(g_variant_ref_sink(parameters)),
                                      std::move(pending), std::move(place)});
  send_queued(impl_);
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
