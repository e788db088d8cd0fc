// The first page of a window built hidden is laid out and painted before the window appears.
//
// The engine does no layout or painting for a web view that is not mapped: a page loaded into a
// hidden window is rendered in one go when the window is shown, which on a large page keeps the
// shown window blank for a second or more. Until its first show, such a window's content (the
// web view and what the builder put around it) therefore lives in an off-screen toplevel of
// the same size. There the view is mapped, so the engine renders the page as it loads, while no
// X window exists for it at all: nothing appears on screen, in a taskbar or in the focus order
// before the show, which moves the content, painted, into the real window.
//
// A page in the off-screen toplevel counts as visible to itself (document.visibilityState), so
// a window that is not shown soon after its first page has finished (a program started to its
// tray icon), or after a while on a page that never finishes, gets its content back unshown and
// the page becomes hidden like that of any hidden window. So does one whose page asks for a
// dialog, which belongs to the real window.
#include <chrono>

#include "shell/app_impl.hpp"

namespace shell {
namespace {

// How long a window may stay unshown, with its page rendering, after its first page finished.
constexpr auto kAfterLoad = std::chrono::seconds(1);
// How long at most the content stays off screen while the first page does not finish.
constexpr auto kAtMost = std::chrono::seconds(10);

// The size the content will have in the window: the window's inner size, less a client-side
// title bar; a maximized or fullscreen window takes the monitor's work area or whole area.
GdkRectangle content_size(const WindowImpl& w, int width, int height, bool maximized,
                          bool fullscreen) {
  GdkRectangle area{0, 0, width, height};
  if (maximized || fullscreen) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      if (fullscreen) {
        gdk_monitor_get_geometry(monitor, &area);
      } else {
        gdk_monitor_get_workarea(monitor, &area);
      }
    }
  }
  if (w.header && gtk_window_get_titlebar(w.window) == w.header) {
    int natural = 0;
    gtk_widget_get_preferred_height(w.header, nullptr, &natural);
    area.height = std::max(1, area.height - natural);
  }
  return area;
}

// A main-loop timeout that holds its window weakly: the window may close before it fires.
void unstage_later(const std::shared_ptr<WindowImpl>& w, std::chrono::milliseconds delay) {
  auto* weak = new std::weak_ptr<WindowImpl>(w);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(delay.count()),
      [](gpointer data) noexcept -> gboolean {
        if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock())
          if (!window->closed()) unstage_content(*window);
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<WindowImpl>*>(data); });
}

// The engine parents the dialogs it asks for (a sign-in, a file chooser) to the web view's
// toplevel. Before such a dialog the content goes back into its window, so the dialog belongs to
// the real window as it would without staging; the signal then goes on to its handlers.
gboolean unstage_for_dialog(WebKitWebView*, GObject*, gpointer data) noexcept {
  if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock())
    if (!window->closed()) unstage_content(*window);
  return FALSE;
}

void unstage_before_dialogs(const std::shared_ptr<WindowImpl>& w) {
  for (const char* signal : {"authenticate", "run-file-chooser"}) {
    g_signal_connect_data(
        w->webview, signal, G_CALLBACK(unstage_for_dialog), new std::weak_ptr<WindowImpl>(w),
        [](gpointer data, GClosure*) noexcept {
          delete static_cast<std::weak_ptr<WindowImpl>*>(data);
        },
        GConnectFlags(0));
  }
}

}  // namespace

void stage_content(const std::shared_ptr<WindowImpl>& w, int width, int height, bool maximized,
                   bool fullscreen) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(w->window));
  if (!content || w->staging) return;
  GdkRectangle area = content_size(*w, width, height, maximized, fullscreen);
  w->staging = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(w->staging), area.width, area.height);
  g_object_ref(content);
  gtk_container_remove(GTK_CONTAINER(w->window), content);
  gtk_container_add(GTK_CONTAINER(w->staging), content);
  g_object_unref(content);
  gtk_widget_show(w->staging);
  unstage_before_dialogs(w);
  // Realizing the window (an X window that stays unmapped) takes tens of milliseconds; done
  // now, while the page loads, it is not on the way from the finished load to the shown window.
  gtk_widget_realize(GTK_WIDGET(w->window));
  unstage_later(w, kAtMost);
}

void unstage_content(WindowImpl& w) {
  if (!w.staging) return;
  GtkWidget* staging = std::exchange(w.staging, nullptr);
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(staging))) {
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(staging), content);
    gtk_container_add(GTK_CONTAINER(w.window), content);
    g_object_unref(content);
  }
  gtk_widget_destroy(staging);
}

void staged_page_finished(const std::shared_ptr<WindowImpl>& w, std::string_view url) {
  // The blank page a window may start on before its real one is not the first page.
  if (!w->staging || w->staged_page_finished || url.empty() || url.rfind("about:", 0) == 0)
    return;
  w->staged_page_finished = true;
  unstage_later(w, kAfterLoad);
}

void destroy_staging(WindowImpl& w) {
  if (w.staging) gtk_widget_destroy(std::exchange(w.staging, nullptr));
}

}  // namespace shell
