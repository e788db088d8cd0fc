#include "shell/appearance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/app_impl.hpp"
#include "shell/core/guard.hpp"
#include "shell/gobject.hpp"

namespace shell::appearance {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// A portal that has taken its name and does not answer within this is taken to have no setting.
constexpr int kReadTimeoutMs = 5000;

// What the follower knows; kept for the life of the process (the bus watch and the signal
// subscription refer to it). Main thread only.
struct Follower {
  std::weak_ptr<AppImpl> app;
  RefPtr<GDBusConnection> bus;
  std::string portal_owner;          // unique name of the portal; empty while none
  unsigned generation = 0;           // bumped when the owner changes: older answers are dropped
  std::optional<bool> portal;        // the portal's preference; none for no preference or no portal
  bool toolkit_dark = false;         // the toolkit's own setting
  bool initial_prefer_dark = false;  // the toolkit's dark-variant setting before we changed it

  void apply() {
    auto impl = app.lock();
    if (!impl) return;
    impl->system_prefer_dark = portal.value_or(toolkit_dark);
    apply_global_theme(*impl);
  }
};

Follower& follower() {
  static Follower value;
  return value;
}

// The value inside however many variants it is wrapped in (older portals answer Read with a
// variant in a variant); none unless that is an unsigned 32-bit number.
std::optional<unsigned> color_scheme_in(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<unsigned> found;
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
    found = g_variant_get_uint32(inner);
  if (inner) g_variant_unref(inner);
  return found;
}

// The portal's colour-scheme value: 1 dark, 2 light, anything else no preference.
std::optional<bool> prefers_dark_from_color_scheme(unsigned value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

void set_portal(std::optional<unsigned> scheme) {
  Follower& f = follower();
  f.portal = scheme ? prefers_dark_from_color_scheme(*scheme) : std::nullopt;
  f.apply();
}

// The toolkit's own setting: the dark variant asked for at start (settings.ini), or a theme whose
// name marks it dark, as the web engine reads it.
bool toolkit_prefers_dark(GtkSettings* settings) {
  if (follower().initial_prefer_dark) return true;
  GCharPtr theme;
  {
    char* name = nullptr;
    if (settings) g_object_get(settings, "gtk-theme-name", &name, nullptr);
    theme.reset(name);
  }
  if (theme && g_str_has_suffix(theme.get(), "-dark")) return true;
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

void on_theme_name(GtkSettings* settings, GParamSpec*, gpointer) noexcept {
  guarded("Following the theme name", [&] {
    Follower& f = follower();
    bool dark = toolkit_prefers_dark(settings);
    if (dark == f.toolkit_dark) return;
    f.toolkit_dark = dark;
    f.apply();
  });
}

struct Read {
  unsigned generation = 0;
  bool read_one = true;  // ReadOne first; Read for portals that lack it
};

void ask(std::unique_ptr<Read> read);

void on_read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  GErrorPtr error;
  GVariant* reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, ErrorOut(error));
  Follower& f = follower();
  guarded("Reading the colour scheme", [&] {
    if (read->generation != f.generation) {
      if (reply) g_variant_unref(reply);
      return;
    }
    if (!reply && read->read_one && error &&
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      read->read_one = false;
      return ask(std::move(read));
    }
    if (!reply) return set_portal(std::nullopt);
    GVariant* value = g_variant_get_child_value(reply, 0);
    set_portal(color_scheme_in(value));
    g_variant_unref(value);
    g_variant_unref(reply);
  });
}

void ask(std::unique_ptr<Read> read) {
  Follower& f = follower();
  const char* method = read->read_one ? "ReadOne" : "Read";
  g_dbus_connection_call(f.bus.get(), f.portal_owner.c_str(), kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, on_read, read.release());
}

// Only the portal that owns the name speaks for the desktop: another peer's signal of the same
// shape changes nothing.
void on_setting_changed(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) noexcept {
  Follower& f = follower();
  if (!sender || f.portal_owner.empty() || f.portal_owner != sender) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  guarded("Following the colour scheme", [&] {
    if (g_str_equal(space, kNamespace) && g_str_equal(key, kKey))
      set_portal(color_scheme_in(value));
  });
  g_variant_unref(value);
}

void on_portal_appeared(GDBusConnection*, const char*, const char* owner, gpointer) noexcept {
  guarded("Asking the settings portal", [&] {
    Follower& f = follower();
    if (!owner || f.portal_owner == owner) return;
    f.portal_owner = owner;
    ask(std::make_unique<Read>(Read{++f.generation, true}));
  });
}

void on_portal_vanished(GDBusConnection*, const char*, gpointer) noexcept {
  guarded("Forgetting the settings portal", [&] {
    Follower& f = follower();
    ++f.generation;
    bool had = !f.portal_owner.empty();
    f.portal_owner.clear();
    if (had || f.portal) set_portal(std::nullopt);
  });
}

void on_bus(GObject*, GAsyncResult* result, gpointer) noexcept {
  auto bus = RefPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!bus) return;  // no session bus: the toolkit's setting alone
  Follower& f = follower();
  f.bus = bus;
  g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kSettings, "SettingChanged",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  // A desktop starts its portal on demand; the watch asks the bus to start it.
  g_bus_watch_name_on_connection(bus.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                 on_portal_appeared, on_portal_vanished, nullptr, nullptr);
}

}  // namespace

void follow(const std::shared_ptr<AppImpl>& app) {
  Follower& f = follower();
  f.app = app;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  f.initial_prefer_dark = prefer_dark;
  f.toolkit_dark = toolkit_prefers_dark(settings);
  app->system_prefer_dark = f.toolkit_dark;
  if (settings)
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_name), nullptr);
  f.apply();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace shell::appearance
