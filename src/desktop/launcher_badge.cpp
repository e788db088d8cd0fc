#include "desktop/launcher_badge.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>

#include "shell/display.hpp"
#include "shell/gobject.hpp"
#include "shell/window/window_icon.hpp"

namespace desktop {
namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
// Task switchers show window icons at 16 to 96 pixels; a badge painted at this size stays legible
// when they scale it down.
constexpr int kBadgedIconSize = 128;

shell::RefPtr<GdkPixbuf> icon_pixbuf(const shell::Image& image) {
  if (image.rgba.size() != std::size_t(image.width) * image.height * 4) return nullptr;
  // The bytes are constant data of the program; the copy makes the pixbuf own its pixels.
  auto borrowed = shell::RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
      int(image.width), int(image.height), int(image.width) * 4, nullptr, nullptr));
  return shell::RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_copy(borrowed.get()));
}

// The program's icon with the badge in its top right corner: white text on a red pill.
shell::RefPtr<GdkPixbuf> badged_icon(const shell::Image& image, const std::string& text) {
  auto full = icon_pixbuf(image);
  if (!full) return nullptr;
  const int size = kBadgedIconSize;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  auto scaled = shell::RefPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
  gdk_cairo_set_source_pixbuf(cr, scaled.get(), 0, 0);
  cairo_paint(cr);

  auto layout = shell::RefPtr<PangoLayout>::adopt(pango_cairo_create_layout(cr));
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
  const double height = size * 0.44;
  pango_font_description_set_absolute_size(font, height * 0.62 * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
  int text_width = 0, text_height = 0;
  pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);
  const double padding = height * 0.3;
  const double width = std::clamp(text_width + 2 * padding, height, double(size));
  const double x = size - width, y = 0, radius = height / 2;
  cairo_new_path(cr);
  cairo_arc(cr, x + radius, y + radius, radius, G_PI / 2, 3 * G_PI / 2);
  cairo_arc(cr, x + width - radius, y + radius, radius, -G_PI / 2, G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.87, 0.16, 0.14);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size / 64.0);
  cairo_stroke(cr);
  // A long label is squeezed into the pill rather than cut.
  const double room = width - 2 * padding * 0.5;
  const double squeeze = text_width > room ? room / text_width : 1.0;
  cairo_save(cr);
  cairo_translate(cr, x + (width - text_width * squeeze) / 2, y + (height - text_height) / 2);
  cairo_scale(cr, squeeze, 1.0);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
  layout.reset();
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto result =
      shell::RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
  cairo_surface_destroy(surface);
  return result;
}

void emit_launcher_entry(const std::string& entry, std::optional<long> count) {
  static GDBusConnection* bus = [] {
    // The session bus of the process (GIO keeps it for the life of the process); none without
    // one, and then only the icon carries the badge.
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }();
  if (!bus) return;
  std::string uri = "application://" + entry + ".desktop";
  std::string path = "/";
  for (char c : entry) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  path += "/LauncherEntry";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (count) g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(*count));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), kInterface, "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
}

}  // namespace

std::optional<long> launcher_count(const std::string& text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stol(text);
}

void set_launcher_badge(const LauncherIdentity& identity, const std::optional<std::string>& text) {
  emit_launcher_entry(identity.desktop_entry, text ? launcher_count(*text) : std::nullopt);
  const auto& icon = identity.icon;
  // A Wayland compositor shows the desktop entry's icon, never the window's: the launcher entry
  // above is the badge there.
  if (!icon || shell::display::is_wayland()) return;
  // Every window that has no icon of its own shows the default icon, and GTK updates the open
  // ones when it changes, so windows opened later carry the badge too.
  if (!text) {
    shell::set_default_window_icon(*icon);
  } else if (auto badged = badged_icon(*icon, *text)) {
    gtk_window_set_default_icon(badged.get());
  }
}

}  // namespace desktop
