#include "shell/window/window_icon.hpp"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "shell/gobject.hpp"

namespace shell {

void set_default_window_icon(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return;
  auto full = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
      int(image.width), int(image.height), int(image.width) * 4, nullptr, nullptr));
  std::vector<RefPtr<GdkPixbuf>> icons;
  for (int size : {256, 128, 64, 48, 32, 16}) {
    if (std::uint32_t(size) > image.width && size != 16) continue;
    auto copy = RefPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
    if (copy) icons.push_back(std::move(copy));
  }
  if (icons.empty()) return;
  // GTK takes references of its own to the icons in the list; the list itself stays ours.
  GList* list = nullptr;
  for (const auto& icon : icons) list = g_list_append(list, icon.get());
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

}  // namespace shell
