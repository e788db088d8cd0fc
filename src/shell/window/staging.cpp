// The first page of a window built hidden is laid out and painted before the window appears.
//
// The engine does no layout or painting for a web view that is not mapped: a page loaded into a
// hidden window is rendered in one go when the window is shown, which on a large page keeps the
// shown window blank for a second or more. Until its first show, the content of such a window
// (the web view and what the builder put around it) is therefore given its size and mapped inside
// the realized but unmapped window. The engine then sees its view in a window on a monitor and
// renders the page as it loads, exactly as it would on screen, while the window's X window (or
// Wayland surface) stays unmapped: nothing appears on screen, in a taskbar or in the focus order
// before the show. Nothing draws an unmapped window, so the frames the engine renders meanwhile
// are taken from it here, as the window would at each of its frames; an engine whose frames
// nobody takes stops rendering, and then lays the whole page out only after its load. The show
// maps the window around content that is already rendered, so the page appears painted at once,
// and no web view moves between toplevels (which would cost it its frame).
//
// A page in the staged content counts as visible to itself (document.visibilityState), so a
// window that is not shown soon after its first page has finished (a program started to its
// tray icon), or after a while on a page that never finishes, has its content unmapped and the
// page becomes hidden like that of any hidden window. So does one whose page asks for a dialog
// before the window is shown.
#include <malloc.h>

#include <chrono>
#include <cstdio>

#include "shell/app_impl.hpp"
#include "shell/display.hpp"

namespace shell {
namespace {

// How long a window may stay unshown, with its page rendering, after its first page finished.
constexpr auto kAfterLoad = std::chrono::seconds(1);
// How long at most the content stays staged while the first page does not finish.
constexpr auto kAtMost = std::chrono::seconds(10);
// How often the engine's frames are taken from a staged web view: a display's refresh.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// A draw of the web view that takes longer than this waited for the engine.
constexpr gint64 kStalledDrawUs = 100'000;

// Whether the start-up stages are reported (see trace_startup); read once.
bool tracing() {
  static const bool enabled = g_getenv("VEKK_STARTUP_TRACE") != nullptr;
  return enabled;
}

// Signal handlers and timeouts hold their window weakly: it may close before they run.
guint timeout_weak(std::chrono::milliseconds delay, GSourceFunc callback,
                   const std::shared_ptr<WindowImpl>& w) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), callback, new_weak(w),
                            free_weak<WindowImpl>);
}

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
  area.x = area.y = 0;
  return area;
}

void unstage_later(const std::shared_ptr<WindowImpl>& w, std::chrono::milliseconds delay) {
  timeout_weak(
      delay,
      [](gpointer data) noexcept -> gboolean {
        if (auto window = weak_target<WindowImpl>(data))
          if (!window->closed()) unstage_content(*window);
        return G_SOURCE_REMOVE;
      },
      w);
}

// A dialog the page asks for before the show (a sign-in, a file chooser) belongs to a window the
// user cannot see yet: the page becomes hidden, as in any hidden window, and the signal goes on
// to its handlers.
gboolean unstage_for_dialog(WebKitWebView*, GObject*, gpointer data) noexcept {
  if (auto window = weak_target<WindowImpl>(data))
    if (!window->closed()) unstage_content(*window);
  return FALSE;
}

// Frames are taken only while a committed page is in the view (see take_frame).
void staged_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return;
  if (event == WEBKIT_LOAD_STARTED) w->staged_page_committed = false;
  if (event == WEBKIT_LOAD_COMMITTED) w->staged_page_committed = true;
}

// Takes the engine's latest frame from the staged web view, as a draw of the shown window would:
// the view's own drawing (the class's, so that no handler of the signal runs) into a one-pixel
// surface, which tells the engine that the frame was shown.
//
// Only while a committed page is in the view: from a navigation's start to its commit, the
// engine's side in this process does not know yet how the page's frames come, and answers a
// draw by waiting up to half a second for a frame drawn its older way, which would hold up this
// thread and the load with it. Should a draw wait all the same, no more frames are taken: the
// window then renders its page when it is shown.
gboolean take_frame(gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return G_SOURCE_REMOVE;  // the window is gone
  if (!w->staged || !w->webview) {
    w->frame_source = 0;  // this source, which ends by its answer
    return G_SOURCE_REMOVE;
  }
  // A window shown some other way draws its content itself from now on.
  if (gtk_widget_get_mapped(GTK_WIDGET(w->window))) {
    w->frame_source = 0;  // this source, which ends by its answer
    end_staging(*w);
    return G_SOURCE_REMOVE;
  }
  GtkWidget* view = GTK_WIDGET(w->webview);
  if (!w->staged_page_committed || !gtk_widget_get_mapped(view)) return G_SOURCE_CONTINUE;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  gint64 started = g_get_monotonic_time();
  GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
  bool stalled = g_get_monotonic_time() - started > kStalledDrawUs;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!stalled) return G_SOURCE_CONTINUE;
  w->frame_source = 0;
  return G_SOURCE_REMOVE;
}

// Reports the web view's first drawing in the shown window, when tracing.
gboolean trace_painted(GtkWidget*, cairo_t*, gpointer data) noexcept {
  if (auto window = weak_target<WindowImpl>(data))
    if (gtk_widget_get_mapped(GTK_WIDGET(window->window)))
      trace_startup(*window, StartupStage::Painted);
  return FALSE;
}

// The window's icons, given back once it has appeared (see show_without_icons).
gboolean give_icons_back(gpointer data) noexcept {
  auto* widget = GTK_WIDGET(data);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return G_SOURCE_REMOVE;
  // The lists hold no references of their own; GTK set the same one when the window was made.
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(widget));
  if (!icons) icons = gtk_window_get_default_icon_list();
  gdk_window_set_icon_list(window, icons);
  g_list_free(icons);
  // GDK wrote the icons out through a buffer of about 1 MB, freed now between what the first
  // drawing left in the heap, where nothing of that size comes again: its pages go back to the
  // system rather than stay with the process.
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean appeared(GtkWidget* widget, GdkEvent*, gpointer) noexcept {
  g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(appeared), nullptr);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, give_icons_back, g_object_ref(widget), g_object_unref);
  return FALSE;
}

// An X window manager reads a window's icons while it takes the window in, before it puts it on
// screen: for the default icon's sizes some 350 KB, which kept the window from appearing for
// 10 ms and more. The staged window appears without them, and gets them back as soon as it has
// appeared; the manager reads them then, with the window already on screen. A Wayland compositor
// takes no icon from a window.
void show_without_icons(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface || display::is_wayland()) return;
  // Both the icon list and the small image GDK makes of it for older window managers go.
  gdk_window_set_icon_list(surface, nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(appeared), nullptr);
}

// The toolkit names two properties of its own on an X window at its first map, and asks the X
// server for each name's number then: the window is shown sooner with both names known before.
constexpr const char* kShowAtoms[] = {"_GTK_THEME_VARIANT", "_GTK_HIDE_TITLEBAR_WHEN_MAXIMIZED"};

}  // namespace

void stage_content(const std::shared_ptr<WindowImpl>& w, int width, int height, bool maximized,
                   bool fullscreen) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(w->window));
  if (!content || w->staged || !gtk_widget_get_visible(content)) return;
  // The window's X window (or surface) is made now and stays unmapped; made while the page loads,
  // it is not on the way from the finished load to the show either.
  gtk_widget_realize(GTK_WIDGET(w->window));
  display::learn_x11_atoms(kShowAtoms);
  // The engine asks the window for its monitor when the view enters it and whenever the window
  // is configured, which an unmapped window never is: entering the window again, now that it has
  // an X window (or surface) on a monitor, gives the engine the display whose refresh paces the
  // page's rendering.
  {
    auto held = RefPtr<GtkWidget>::take(content);
    gtk_container_remove(GTK_CONTAINER(w->window), content);
    gtk_container_add(GTK_CONTAINER(w->window), content);
  }
  // An unmapped window allocates no size to its content: the content gets the size it will have
  // in the window, which the show then confirms. The toolkit wants sizes asked before one is
  // given.
  GdkRectangle area = content_size(*w, width, height, maximized, fullscreen);
  int minimum_width = 0, minimum_height = 0;
  gtk_widget_get_preferred_width(content, &minimum_width, nullptr);
  area.width = std::max(area.width, minimum_width);
  gtk_widget_get_preferred_height_for_width(content, area.width, &minimum_height, nullptr);
  area.height = std::max(area.height, minimum_height);
  gtk_widget_size_allocate(content, &area);
  gtk_widget_map(content);

  w->staged = true;
  w->frame_source = timeout_weak(kFrameInterval, take_frame, w);
  connect_weak(w->webview, "load-changed", G_CALLBACK(staged_load_changed), w);
  for (const char* signal : {"authenticate", "run-file-chooser"})
    connect_weak(w->webview, signal, G_CALLBACK(unstage_for_dialog), w);
  if (tracing()) connect_weak(w->webview, "draw", G_CALLBACK(trace_painted), w, G_CONNECT_AFTER);
  unstage_later(w, kAtMost);
}

void end_staging(WindowImpl& w) {
  if (!w.staged) return;
  w.staged = false;
  if (w.frame_source) g_source_remove(std::exchange(w.frame_source, 0));
}

void unstage_content(WindowImpl& w) {
  if (!w.staged) return;
  end_staging(w);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(w.window));
  if (content && !gtk_widget_get_mapped(GTK_WIDGET(w.window))) gtk_widget_unmap(content);
}

bool show_staged(const std::shared_ptr<WindowImpl>& w) {
  if (!w->staged) return false;
  end_staging(*w);
  show_without_icons(w->window);
  gtk_widget_show(GTK_WIDGET(w->window));
  // The request to map the window goes out now, not when the main loop next looks for events.
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(w->window)));
  trace_startup(*w, StartupStage::Shown);
  return true;
}

void staged_page_finished(const std::shared_ptr<WindowImpl>& w, std::string_view url) {
  // The blank page a window may start on before its real one is not the first page.
  if (!w->staged || w->staged_page_finished || url.empty() || url.rfind("about:", 0) == 0) return;
  w->staged_page_finished = true;
  unstage_later(w, kAfterLoad);
}

void trace_startup(WindowImpl& w, StartupStage stage) {
  if (!tracing() || (w.traced_stages & unsigned(stage))) return;
  w.traced_stages |= unsigned(stage);
  const char* name = stage == StartupStage::LoadAsked        ? "load-asked"
                     : stage == StartupStage::LoadFinished   ? "load-finished"
                     : stage == StartupStage::DocumentLoaded ? "document-loaded"
                     : stage == StartupStage::Show           ? "show"
                     : stage == StartupStage::Shown          ? "shown"
                     : stage == StartupStage::Mapped         ? "mapped"
                                                             : "painted";
  std::fprintf(stderr, "[Vekk] start-up stage %s %s %.6f\n", w.label.c_str(), name,
               double(g_get_monotonic_time()) / 1e6);
}

void trace_first_show(const std::shared_ptr<WindowImpl>& w) {
  if (!tracing()) return;
  connect_weak(w->window, "map-event",
               G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) noexcept -> gboolean {
                 if (auto window = weak_target<WindowImpl>(data))
                   trace_startup(*window, StartupStage::Mapped);
                 return FALSE;
               }),
               w);
}

}  // namespace shell
