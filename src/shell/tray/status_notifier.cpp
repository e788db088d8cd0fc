/*
 * Shows tray icons by exporting an item object and a menu on the session bus, and turns the host's
 * calls back into the application's handlers. The builder fills a TrayImpl and adds it to the
 * application's list on the main thread; it is published at once if publish_trays has already run,
 * otherwise by that call. Publishing exports the object and menu, then takes a bus name, then
 * watches for the tray host's watcher, whose appearance triggers the registration. The bus and
 * menu callbacks hold the TrayImpl as a raw pointer, so unpublish, which the destructor also runs,
 * withdraws them.
 */
#include "shell/tray/status_notifier.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "shell/app_impl.hpp"
#include "shell/core/guard.hpp"
#include "shell/main_thread.hpp"

namespace shell {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The description is parsed on the first call and kept for the life of the process. The result is
// null if the XML does not parse, which build and publish both turn into an error.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The icon as the protocol wants it: ARGB32 in network byte order, in a few sizes so that the
// host need not scale a large image down itself.
GVariant* pixmaps(const std::optional<OwnedImage>& icon) {
  if (!icon) return empty_pixmaps();
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's buffer. The row
  // length of width * 4 passed below requires RGBA rows without padding, the form load_image
  // produces.
  auto bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  auto source = RefPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                int(icon->height), int(icon->width) * 4));
  g_bytes_unref(bytes);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // Sizes above the icon's longer side are left out, except 22, which is always offered. A 48x48
  // icon gives 22 and 32 and stops at 64; a 16x16 icon gives only 22, scaled up.
  int largest = int(std::max(icon->width, icon->height));
  for (int size : {22, 32, 64, 128}) {
    if (size > largest && size != 22) break;
    auto scaled = RefPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(source.get(), size, size, GDK_INTERP_BILINEAR));
    if (!scaled) continue;
    // Rows of the scaled pixbuf may be padded, so the source is indexed by its stride while the
    // output is packed: at size 22 an output row is exactly 88 bytes.
    int stride = gdk_pixbuf_get_rowstride(scaled.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
    std::string argb(std::size_t(size) * size * 4, '\0');
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const guchar* p = pixels + y * stride + x * 4;
        char* q = argb.data() + (std::size_t(y) * size + x) * 4;
        // Moves alpha from last to first: the RGBA bytes 255, 128, 0, 255 become 255, 255, 128, 0.
        // Writing single bytes gives network order on any machine.
        q[0] = char(p[3]);
        q[1] = char(p[0]);
        q[2] = char(p[1]);
        q[3] = char(p[2]);
      }
    // The array copies argb, which ends with this pass of the loop. The builder's "@ay" then takes
    // over the new variant's floating reference.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", size, size, data);
  }
  return g_variant_builder_end(&builder);
}

// Names without a branch, such as IconName and AttentionMovieName, get the empty string at the
// end. That fits only properties declared as type "s"; one of another type needs its own branch,
// or the reply would contradict the interface description.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GError**, gpointer data) noexcept {
  auto* tray = static_cast<TrayImpl*>(data);
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(tray->id.c_str());
  if (n == "Title") return g_variant_new_string(tray->title.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return pixmaps(tray->icon);
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
  // False tells the host that the item has an action of its own, so a left click arrives as
  // Activate instead of just opening the menu.
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return g_variant_new_string("");
}

// The event is dropped when the application has ended or no handler is set. The locked pointer
// keeps the application alive while the handler runs.
void deliver_event(TrayImpl& tray, const TrayIconEvent& event) {
  auto app = tray.app.lock();
  if (!app || !tray.event_handler) return;
  auto handler = tray.event_handler;  // the handler may remove the icon
  AppHandle handle(app);
  guarded("The tray icon's event handler", [&] { handler(handle, event); });
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* tray = static_cast<TrayImpl*>(data);
  std::string_view m = method;
  // The reply goes out before any handler runs, so a slow handler does not keep the host waiting.
  // Null stands for an empty result, which fits all four methods since none declares an output;
  // ContextMenu and Scroll get this reply and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A host sends Activate for a left click (after the button is released) and SecondaryActivate
  // for a middle click; it opens the menu itself on a right click.
  if (m == "Activate") {
    deliver_event(*tray, {TrayIconEvent::Kind::Click, MouseButton::Left, MouseButtonState::Up});
  } else if (m == "SecondaryActivate") {
    deliver_event(*tray, {TrayIconEvent::Kind::Click, MouseButton::Middle, MouseButtonState::Up});
  }
}

// There is no property setter because the interface declares every property read-only.
const GDBusInterfaceVTable kVtable = {method_call, get_property, nullptr, {}};

void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) noexcept {
  auto* tray = static_cast<TrayImpl*>(data);
  auto app = tray->app.lock();
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vekk-id"));
  if (!app || !id || !tray->menu_handler) return;
  // The handler and the id are both copied before the call: the handler may remove the icon, and
  // the id text belongs to a menu entry that can go away with it.
  auto handler = tray->menu_handler;
  std::string item_id = id;
  AppHandle handle(app);
  guarded("The tray menu's handler", [&] { handler(handle, item_id); });
}

// Sends the call without waiting and without a reply callback, so a refusal by the watcher goes
// unnoticed here.
void register_with_host(TrayImpl& tray) {
  g_dbus_connection_call(tray.bus.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", tray.bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Runs when the watcher is already there as the watch begins and again whenever it comes back, so
// the icon registers anew after the host restarts.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) noexcept {
  register_with_host(*static_cast<TrayImpl*>(data));
}

// GIO also calls this when the name has no owner as the watch begins. The flag limits the message
// to one per icon, while the watch goes on.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept {
  auto* tray = static_cast<TrayImpl*>(data);
  if (tray->told_no_host) return;
  tray->told_no_host = true;
  std::fprintf(stderr,
               "[Vekk] No tray host on the session bus; the tray icon appears when one starts\n");
}

}  // namespace

TrayImpl::~TrayImpl() { unpublish(); }

// A set bus marks the icon as published, and a second call then does nothing. Without a session
// bus the result is still success, and bus stays null so that a later call tries again.
Status TrayImpl::publish() {
  if (bus) return {};
  GErrorPtr error;
  bus =
      RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, ErrorOut(error)));
  if (!bus) {
    // No bus means no tray host either; the program runs on without the icon.
    std::fprintf(stderr, "[Vekk] No session bus (%s); the tray icon is not shown\n",
                 error ? error->message : "cannot connect");
    return {};
  }
  GDBusInterfaceInfo* info = item_interface();
  if (!info) return Error(ErrorKind::Other, "the tray icon's interface description does not parse");
  // This fails if the path already carries the interface on this connection, which GIO shares
  // across the process. The bus is then reset, since a set bus would make the next publish return
  // early as if the icon were shown.
  object_id = g_dbus_connection_register_object(bus.get(), kItemPath, info, &kVtable, this, nullptr,
                                                ErrorOut(error));
  if (!object_id) {
    std::string message = error ? error->message : "cannot export the tray icon";
    bus.reset();
    return Error(ErrorKind::AlreadyExists, "the tray icon cannot be exported: " + message);
  }

  // The path must equal the one the Menu property reports, since that is how the host finds the
  // menu.
  menu_server = RefPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
  auto root = RefPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  for (const auto& item : items) {
    auto entry = RefPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    // The entry owns its copy of the id and frees it with g_free, so on_item_activated need not
    // look into items.
    g_object_set_data_full(G_OBJECT(entry.get()), "vekk-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(on_item_activated), this);
    dbusmenu_menuitem_child_append(root.get(), entry.get());
  }
  dbusmenu_server_set_root(menu_server.get(), root.get());

  // The process id and a counter make the name unique: process 4242 gets
  // org.kde.StatusNotifierItem-4242-1 first. Publishing again takes the next number.
  static unsigned counter = 0;
  bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  owner_id = g_bus_own_name_on_connection(bus.get(), bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
  // Comes last because its callback registers the icon, after which the host reads the object and
  // menu back through bus_name; all of them must be in place by then.
  watch_id =
      g_bus_watch_name_on_connection(bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  return {};
}

// Can be called repeatedly or on an icon that was never published, as each id is zeroed when it is
// used. The watch ends first so that no registration follows, and the bus goes last because
// unregistering the object needs it.
void TrayImpl::unpublish() {
  if (watch_id) g_bus_unwatch_name(std::exchange(watch_id, 0));
  if (owner_id) g_bus_unown_name(std::exchange(owner_id, 0));
  if (object_id && bus) g_dbus_connection_unregister_object(bus.get(), std::exchange(object_id, 0));
  menu_server.reset();
  bus.reset();
}

void publish_trays(AppImpl& app) {
  // Set before the loop, so an icon built from now on publishes itself. The loop runs over a copy
  // of the list, and an icon that fails is reported without stopping the others.
  app.trays_published = true;
  auto trays = app.trays;
  for (auto& tray : trays)
    if (auto status = tray->publish(); !status)
      std::fprintf(stderr, "[Vekk] %s\n", status.error().text().c_str());
}

// Only adds the icon to the list, so it has to run before publish_trays for the icon to appear. No
// handlers are set here, and clicks are dropped while there are none.
void create_context_tray(AppImpl& app) {
  if (!app.context.tray) return;
  auto tray = std::make_shared<TrayImpl>();
  tray->id = app.context.tray->id;
  tray->title = app.context.product_name;
  if (app.context.tray->icon) tray->icon = to_owned(*app.context.tray->icon);
  tray->app = app.self;
  app.trays.push_back(std::move(tray));
}

// ---- Public interface ---------------------------------------------------------------------------

const std::string& TrayIcon::id() const noexcept { return impl_->id; }

// Turning the option off succeeds, because that is already the state here.
Status TrayIcon::set_icon_as_template(bool on) const {
  if (on)
    return Error(ErrorKind::Unsupported, "tray icons have no template images on this desktop");
  return {};
}

TrayIconBuilder::TrayIconBuilder(std::string id) : id_(std::move(id)) {}

TrayIconBuilder& TrayIconBuilder::menu(std::vector<TrayMenuItem> items) {
  items_ = std::move(items);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::icon(OwnedImage image) {
  icon_ = std::move(image);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(TrayMenuHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayEventHandler handler) {
  event_handler_ = std::move(handler);
  return *this;
}

// The members are copied, not moved, so the builder keeps its settings. Building twice with the
// same explicit id fails on the duplicate check, while an empty id gets a fresh one each time.
Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
  auto impl = app.impl();
  auto tray = std::make_shared<TrayImpl>();
  tray->id = id_;
  tray->items = items_;
  tray->icon = icon_;
  tray->menu_handler = menu_handler_;
  tray->event_handler = event_handler_;
  tray->app = impl;
  return main_thread::call([impl, tray]() -> Result<TrayIcon> {
    static unsigned generated = 0;
    // Yields "tray-1", "tray-2" and so on. A generated id passes through the duplicate check below
    // too, so it fails if a caller has already taken that name.
    if (tray->id.empty()) tray->id = "tray-" + std::to_string(++generated);
    tray->title = impl->context.product_name;
    // Our own description of the item must hold; a missing tray host or bus is no error here.
    if (!item_interface())
      return Error(ErrorKind::Other, "the tray icon's interface description does not parse");
    for (const auto& existing : impl->trays)
      if (existing->id == tray->id)
        return Error(ErrorKind::AlreadyExists, "a tray icon with id '" + tray->id + "' exists");
    // Publishing comes before the icon joins the list, so a failed one is never listed and its id
    // stays free. Before publish_trays has run, joining the list is enough.
    if (impl->trays_published)
      if (auto status = tray->publish(); !status) return std::move(status).error();
    impl->trays.push_back(tray);
    return TrayIcon(tray);
  });
}

std::optional<TrayIcon> remove_tray_by_id(const AppHandle& app, std::string_view id) {
  auto impl = app.impl();
  std::string key(id);
  auto removed = main_thread::call([impl, key]() -> Result<std::optional<TrayIcon>> {
    auto it = std::find_if(impl->trays.begin(), impl->trays.end(),
                           [&](const auto& t) { return t->id == key; });
    if (it == impl->trays.end()) return std::optional<TrayIcon>();
    // Holds the icon across the erase, which might otherwise drop the last reference. It is
    // unpublished explicitly because the returned TrayIcon keeps it alive, and the destructor
    // would run too late to take it off the screen.
    auto tray = *it;
    impl->trays.erase(it);
    tray->unpublish();
    return std::optional<TrayIcon>(TrayIcon(tray));
  });
  // An unknown id and an error result both come out as an empty optional.
  return removed ? *removed : std::nullopt;
}

Result<OwnedImage> load_image(const std::string& path) {
  GErrorPtr error;
  auto loaded = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), ErrorOut(error)));
  if (!loaded)
    return Error(ErrorKind::InvalidData, error ? error->message : "the image could not be read");
  // Gives every image four channels, which the row copy below relies on; images without alpha
  // become opaque. FALSE means no colour is turned transparent.
  auto rgba = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  // Frees the decoded image before the pixels are copied again, which lowers the peak memory for
  // large files.
  loaded.reset();
  if (!rgba) return Error(ErrorKind::InvalidData, "the image could not be converted");
  OwnedImage image;
  image.width = std::uint32_t(gdk_pixbuf_get_width(rgba.get()));
  image.height = std::uint32_t(gdk_pixbuf_get_height(rgba.get()));
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Widened before multiplying: 40000 x 40000 pixels need 6.4 billion bytes, more than 32 bits
  // hold. Rows are then appended one by one to leave out the pixbuf's padding.
  image.rgba.reserve(std::size_t(image.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    image.rgba.append(reinterpret_cast<const char*>(pixels + std::size_t(y) * stride),
                      std::size_t(image.width) * 4);
  return image;
}

// Copies the pixels, so the result stays valid after the source image's data is gone.
OwnedImage to_owned(const Image& image) {
  return OwnedImage{image.width, image.height, std::string(image.rgba)};
}

}  // namespace shell
