#include "desktop/notification_center.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <list>
#include <map>

#include "shell/core/guard.hpp"
#include "shell/core/runtime.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace desktop {
namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// How long a server that has taken the name has to answer its information and capabilities.
constexpr int kAnswerTimeoutMs = 5000;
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
  // The unique name of the server that owns the notification name; empty while none does.
  // Notify and CloseNotification go to it, and only its signals are believed.
  std::string server_owner;
  // Bumped whenever the owner changes, so that an answer of a server that has gone is dropped.
  unsigned generation = 0;
  bool available = false;  // a server owns the name and has answered its information
  bool markup = false;     // the server reads bodies as markup
  bool icon_written = false;
  std::string icon_uri;  // the icon file every notification names; empty for none
  int sent = 0;          // Notify calls on their way, at most kMaxSent
  std::deque<QueuedNotify> queue;
  guint watch = 0;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  guint first_answer_timer = 0;
  // Server id -> our identifier, for the notifications the server has shown and not closed.
  std::map<guint32, std::string> delivered;
  std::list<std::shared_ptr<Pending>> pending;
  NotificationCenter::ActivationHandler handler;
  NotificationCenter::CloseHandler close_handler;
  std::function<void(bool)> changed;
  bool reported = false;  // `changed` has run at least once
  bool last_reported = false;

  ~NotificationCenterImpl() {
    if (watch) g_bus_unwatch_name(watch);
    if (first_answer_timer) g_source_remove(first_answer_timer);
    if (bus && action_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), action_subscription);
    if (bus && closed_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), closed_subscription);
  }

  void close_on_server(guint32 id) {
    if (server_owner.empty()) return;
    g_dbus_connection_call(bus.get(), server_owner.c_str(), kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  // Tells the application when availability changes, and the first time in any case.
  void report(bool value) {
    if (first_answer_timer) g_source_remove(std::exchange(first_answer_timer, 0));
    if (reported && value == last_reported) return;
    reported = true;
    last_reported = value;
    if (auto notify = changed) notify(value);
  }

  // What was on its way to a server that has gone is given up: its ids mean nothing to the next
  // one.
  void forget_server() {
    ++generation;
    delivered.clear();
    for (auto& queued : queue) pending.remove(queued.pending);
    if (!queue.empty())
      std::fprintf(stderr, "[Vekk] %zu notification(s) lost: the notification server went away\n",
                   queue.size());
    queue.clear();
  }
};

namespace {

using WeakImpl = std::weak_ptr<NotificationCenterImpl>;

// Signals are believed only from the current owner of the server's name, and only about the
// notifications that server showed for us: any other peer on the bus could send a signal of the
// same shape to make us "click" or "close" a notification.
void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
               GVariant* parameters, gpointer data) noexcept {
  auto impl = shell::weak_target<NotificationCenterImpl>(data);
  if (!impl || !sender || impl->server_owner.empty() || impl->server_owner != sender) return;
  shell::guarded("Handling a signal of the notification server", [&] {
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
      // Withdrawn and clicked notifications left the list before we closed them, so whatever is
      // still in it was closed by the user or the server.
      auto found = impl->delivered.find(id);
      if (found == impl->delivered.end()) return;
      std::string identifier = std::move(found->second);
      impl->delivered.erase(found);
      if (auto handler = impl->close_handler) handler(identifier);
    }
  });
}

struct NotifyCall {
  WeakImpl impl;
  std::shared_ptr<Pending> pending;
  NotificationCenter::Place place;
  unsigned generation = 0;
};

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept;

// Sends queued notifications while fewer than kMaxSent are on their way.
void send_queued(const std::shared_ptr<NotificationCenterImpl>& impl) {
  while (!impl->server_owner.empty() && impl->sent < NotificationCenter::kMaxSent &&
         !impl->queue.empty()) {
    QueuedNotify next = std::move(impl->queue.front());
    impl->queue.pop_front();
    // The page closed it before it was sent: the server never hears of it, and its place is free.
    if (next.pending->withdrawn) {
      impl->pending.remove(next.pending);
      continue;
    }
    ++impl->sent;
    g_dbus_connection_call(
        impl->bus.get(), impl->server_owner.c_str(), kPath, kInterface, "Notify",
        next.parameters.get(), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        on_notify_reply,
        new NotifyCall{impl, std::move(next.pending), std::move(next.place), impl->generation});
  }
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  // The place is given back whatever the answer was.
  call->place.release();
  shell::GErrorPtr error;
  VariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, shell::ErrorOut(error)));
  auto impl = call->impl.lock();
  if (!impl) return;
  impl->pending.remove(call->pending);
  --impl->sent;
  shell::guarded("Sending the queued notifications", [&] { send_queued(impl); });
  if (!reply) {
    std::fprintf(stderr, "[Vekk] The notification server did not take a notification: %s\n",
                 error ? error->message : "unknown error");
    return;
  }
  // An id from a server that has gone since names nothing on the current one.
  if (call->generation != impl->generation) return;
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  shell::guarded("Keeping the id of a shown notification", [&] {
    if (call->pending->withdrawn) {
      // The page closed it while the server was still showing it.
      impl->close_on_server(id);
    } else {
      impl->delivered[id] = call->pending->identifier;
    }
  });
}

// The one centre of the process, made when the session bus is reached; main thread only.
struct CenterCell {
  std::shared_ptr<NotificationCenter> center;
  std::shared_ptr<NotificationCenterImpl> impl;
};

CenterCell& center_cell() {
  static CenterCell cell;
  return cell;
}

// One asking of a server that has taken the name, passed from one asynchronous step to the next;
// each step runs on the main thread, where the bus delivers its answers.
struct Asking {
  WeakImpl impl;
  std::string owner;
  unsigned generation = 0;
  bool markup = false;

  // The impl, while the server asked is still the one that owns the name.
  std::shared_ptr<NotificationCenterImpl> current() const {
    auto locked = impl.lock();
    return locked && locked->generation == generation ? locked : nullptr;
  }
};

void finish_asking(const Asking& asking) noexcept {
  auto impl = asking.current();
  if (!impl) return;
  shell::guarded("Setting up notifications", [&] {
    impl->markup = asking.markup;
    impl->available = true;
    send_queued(impl);
    impl->report(true);
  });
}

// The icon file is written once, on the blocking pool, before the first server is used.
void write_icon_then_finish(std::unique_ptr<Asking> asking) {
  auto impl = asking->current();
  if (!impl) return;
  if (impl->icon_written) return finish_asking(*asking);
  const Settings& config = settings();
  auto shared = std::shared_ptr<Asking>(asking.release());
  shell::runtime::spawn_blocking([shared, icon = config.icon, entry = config.desktop_entry] {
    std::string uri = write_icon_file(icon, entry);
    shell::main_thread::post([shared, uri = std::move(uri)] {
      if (auto locked = shared->impl.lock(); locked && !locked->icon_written) {
        locked->icon_written = true;
        locked->icon_uri = uri;
      }
      finish_asking(*shared);
    });
  });
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
  if (VariantPtr caps{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)}) {
    GVariantIter* iter = nullptr;
    const char* cap = nullptr;
    g_variant_get(caps.get(), "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap))
      if (g_str_equal(cap, "body-markup")) asking->markup = true;
    g_variant_iter_free(iter);
  }
  shell::guarded("Setting up notifications", [&] { write_icon_then_finish(std::move(asking)); });
}

void on_server_information(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
  shell::GErrorPtr error;
  VariantPtr info(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, shell::ErrorOut(error)));
  auto impl = asking->current();
  if (!impl) return;
  if (!info) {
    std::fprintf(stderr, "[Vekk] The notification server did not answer: %s\n",
                 error ? error->message : "unknown error");
    impl->available = false;
    impl->report(false);
    return;
  }
  GDBusConnection* bus = impl->bus.get();
  std::string owner = asking->owner;
  g_dbus_connection_call(bus, owner.c_str(), kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr,
                         on_capabilities, asking.release());
}

// A server took the name (at start, later, or in place of another): it is asked for its
// information and capabilities before it is used. The one before it is forgotten.
void on_owner_appeared(GDBusConnection* bus, const char*, const char* owner,
                       gpointer data) noexcept {
  auto impl = shell::weak_target<NotificationCenterImpl>(data);
  if (!impl || !owner) return;
  shell::guarded("Asking the new notification server", [&] {
    if (impl->server_owner == owner) return;
    if (!impl->server_owner.empty()) impl->forget_server();
    impl->server_owner = owner;
    ++impl->generation;
    auto asking = std::make_unique<Asking>(Asking{impl, owner, impl->generation, false});
    g_dbus_connection_call(bus, owner, kPath, kInterface, "GetServerInformation", nullptr,
                           G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs,
                           nullptr, on_server_information, asking.release());
  });
}

void on_owner_vanished(GDBusConnection*, const char*, gpointer data) noexcept {
  auto impl = shell::weak_target<NotificationCenterImpl>(data);
  if (!impl) return;
  shell::guarded("Forgetting the notification server", [&] {
    impl->server_owner.clear();
    impl->forget_server();
    impl->available = false;
    impl->report(false);
  });
}

gboolean on_first_answer_timeout(gpointer data) noexcept {
  if (auto impl = shell::weak_target<NotificationCenterImpl>(data)) {
    impl->first_answer_timer = 0;
    shell::guarded("Reporting whether notifications are shown",
                   [&] { impl->report(impl->available); });
  }
  return G_SOURCE_REMOVE;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::function<void(bool)>> changed(static_cast<std::function<void(bool)>*>(data));
  shell::GErrorPtr error;
  auto bus =
      shell::RefPtr<GDBusConnection>::adopt(g_bus_get_finish(result, shell::ErrorOut(error)));
  shell::guarded("Setting up notifications", [&] {
    if (!bus) {
      if (*changed) (*changed)(false);
      return;
    }
    auto impl = std::make_shared<NotificationCenterImpl>();
    impl->bus = bus;
    impl->changed = std::move(*changed);
    auto& cell = center_cell();
    cell.impl = impl;
    cell.center = std::make_shared<NotificationCenter>(impl);
    for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
      guint id = g_dbus_connection_signal_subscribe(
          bus.get(), kName, kInterface, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
          shell::new_weak(impl), shell::free_weak<NotificationCenterImpl>);
      (g_str_equal(member, "ActionInvoked") ? impl->action_subscription
                                            : impl->closed_subscription) = id;
    }
    // A desktop may start its notification server on demand: the watch asks the bus to start
    // it. The first answer is not waited for longer than kFirstAnswerTimeoutMs; a server that
    // comes later is used from then on.
    impl->first_answer_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, NotificationCenter::kFirstAnswerTimeoutMs, on_first_answer_timeout,
        shell::new_weak(impl), shell::free_weak<NotificationCenterImpl>);
    impl->watch = g_bus_watch_name_on_connection(
        bus.get(), kName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, on_owner_appeared, on_owner_vanished,
        shell::new_weak(impl), shell::free_weak<NotificationCenterImpl>);
  });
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

void NotificationCenter::follow(std::function<void(bool available)> changed) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::function<void(bool)>(std::move(changed)));
}

std::shared_ptr<NotificationCenter> NotificationCenter::default_center() {
  if (!shell::main_thread::is_current()) return nullptr;
  const CenterCell& cell = center_cell();
  return cell.impl && cell.impl->available ? cell.center : nullptr;
}

void NotificationCenter::set_activation_handler(ActivationHandler handler) {
  impl_->handler = std::move(handler);
}

void NotificationCenter::set_close_handler(CloseHandler handler) {
  impl_->close_handler = std::move(handler);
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
