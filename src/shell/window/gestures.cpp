// The history swipe of a web view. With it on, the engine keeps a picture of the whole view for
// every entry of the history, to show while a swipe moves between them: 2 to 5 MB each, up to a
// hundred entries, in the program's own process. A swipe takes a touchpad or a touch screen, so
// the gesture is switched on once the display has one of them (at once, or when one is plugged
// in) and the pictures are never taken where no swipe can come.
#include "shell/window/gestures.hpp"

#include <gtk/gtk.h>

namespace shell {
namespace {

bool swipes(GdkDevice* device) {
  GdkInputSource source = gdk_device_get_source(device);
  return source == GDK_SOURCE_TOUCHPAD || source == GDK_SOURCE_TOUCHSCREEN;
}

bool display_swipes(GdkSeat* seat) {
  GList* devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL);
  bool found = false;
  for (GList* d = devices; d && !found; d = d->next) found = swipes(GDK_DEVICE(d->data));
  g_list_free(devices);
  return found;
}

void switch_on(WebKitWebView* view) {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view),
                                                              TRUE);
}

void on_device_added(GdkSeat*, GdkDevice* device, gpointer view) noexcept {
  if (swipes(device)) switch_on(WEBKIT_WEB_VIEW(view));
}

}  // namespace

void enable_back_forward_gestures(WebKitWebView* view) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  if (!seat || display_swipes(seat)) {
    switch_on(view);
    return;
  }
  // Connected for as long as the web view lives.
  g_signal_connect_object(seat, "device-added", G_CALLBACK(on_device_added), view,
                          GConnectFlags(0));
}

}  // namespace shell
