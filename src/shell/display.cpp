/*
 * Asks GDK's default display which backend it belongs to; where GDK lacks a backend, its code is
 * compiled out, leaving false or no action.
 */
#include "shell/display.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::display {

bool is_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

void learn_x11_atoms(std::span<const char* const> names) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // The returned atoms are dropped, since the lookup itself fills GDK's cache.
  for (const char* name : names) gdk_x11_get_xatom_by_name_for_display(display, name);
#else
  (void)names;
#endif
}

}  // namespace shell::display
