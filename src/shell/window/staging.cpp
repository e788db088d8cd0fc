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
//
// Moving the web view into its window costs it its frame: the engine draws the page again for
// the new toplevel, which on a large page takes a few hundred milliseconds, and the view is blank
// meanwhile. So the first show keeps a copy of the staged page's frame and draws it in place of
// the web view until the view has drawn a frame of its own in the window: a window whose page was
// drawn while staged appears with its page painted, never blank. A page that the engine first
// draws after its load (one that loads in one go) has no frame yet when its load finishes; the
// window is shown then all the same: the engine draws such a page sooner in the window than in
// the off-screen toplevel, so waiting for the staged frame would show the page later.
#include <chrono>
#include <cstdio>

#include "shell/app_impl.hpp"

namespace shell {
namespace {

// How long a window may stay unshown, with its page rendering, after its first page finished.
constexpr auto kAfterLoad = std::chrono::seconds(1);
// How long at most the content stays off screen while the first page does not finish.
constexpr auto kAtMost = std::chrono::seconds(10);
// How long at most the staged frame stands in for the web view in the window.
constexpr auto kCoverAtMost = std::chrono::seconds(2);

// Moves the content from one toplevel to the other; the reference held here keeps it alive while
// it belongs to neither.
void move_content(GtkWidget* content, GtkWidget* from, GtkWidget* to) {
  auto held = RefPtr<GtkWidget>::take(content);
  gtk_container_remove(GTK_CONTAINER(from), content);
  gtk_container_add(GTK_CONTAINER(to), content);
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

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// Draws what the web view shows now off screen: the view's own drawing (the class's, not the
// signal, where a cover's handler sits), from (x, y) of the view on, into a surface of the size
// given.
Surface draw_view(GtkWidget* view, int x, int y, int width, int height) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                  cairo_surface_destroy);
  if (gtk_widget_get_realized(view)) {
    cairo_t* cr = cairo_create(surface.get());
    cairo_translate(cr, -x, -y);
    GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(surface.get());
  return surface;
}

// The engine draws nothing at all (every pixel transparent) while it has no frame for the view;
// a page's frame is opaque.
bool has_frame(cairo_surface_t* surface, int step) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data) return false;
  for (int y = 0; y < height; y += step) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < width; x += step)
      if (row[x] >> 24) return true;
  }
  return false;
}

// Whether the view has a frame: a frame covers the whole view, so a small patch of its middle
// tells, at a small cost.
bool view_has_frame(GtkWidget* view) {
  constexpr int kPatch = 16;
  int width = gtk_widget_get_allocated_width(view);
  int height = gtk_widget_get_allocated_height(view);
  if (width < kPatch || height < kPatch) return false;
  return has_frame(
      draw_view(view, (width - kPatch) / 2, (height - kPatch) / 2, kPatch, kPatch).get(), 1);
}

// A copy of the view's frame, none when it has none.
Surface frame_of(GtkWidget* view) {
  int width = gtk_widget_get_allocated_width(view);
  int height = gtk_widget_get_allocated_height(view);
  if (width < 1 || height < 1 || !view_has_frame(view))
    return Surface(nullptr, cairo_surface_destroy);
  return draw_view(view, 0, 0, width, height);
}

void drop_cover(WindowImpl& w) {
  if (w.cover_handler && w.webview) g_signal_handler_disconnect(w.webview, w.cover_handler);
  if (w.cover_timeout) g_source_remove(w.cover_timeout);
  w.cover_handler = 0;
  w.cover_timeout = 0;
  w.cover.reset();
}

// Draws the staged frame in place of the web view while the view has no frame of its own; the
// first frame of its own ends the cover.
gboolean draw_cover(GtkWidget* view, cairo_t* cr, gpointer data) noexcept {
  auto w = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock();
  if (!w || !w->cover) return FALSE;
  if (view_has_frame(view)) {
    trace_startup(*w, StartupStage::Painted);
    drop_cover(*w);
    return FALSE;  // the view draws its own frame
  }
  cairo_set_source_surface(cr, w->cover.get(), 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void put_cover(const std::shared_ptr<WindowImpl>& w, Surface frame) {
  drop_cover(*w);
  w->cover = std::move(frame);
  w->cover_handler = g_signal_connect_data(
      w->webview, "draw", G_CALLBACK(draw_cover), new std::weak_ptr<WindowImpl>(w),
      [](gpointer data, GClosure*) noexcept {
        delete static_cast<std::weak_ptr<WindowImpl>*>(data);
      },
      GConnectFlags(0));
  // However the engine fares, the copy does not stand in for the page for long.
  auto* weak = new std::weak_ptr<WindowImpl>(w);
  w->cover_timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(std::chrono::milliseconds(kCoverAtMost).count()),
      [](gpointer data) noexcept -> gboolean {
        if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock()) {
          window->cover_timeout = 0;
          drop_cover(*window);
          if (window->webview) gtk_widget_queue_draw(GTK_WIDGET(window->webview));
        }
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<WindowImpl>*>(data); });
}

void show_now(WindowImpl& w) {
  unstage_content(w, Cover::StagedFrame);
  gtk_widget_show(GTK_WIDGET(w.window));
  trace_startup(w, StartupStage::Shown);
}

}  // namespace

void stage_content(const std::shared_ptr<WindowImpl>& w, int width, int height, bool maximized,
                   bool fullscreen) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(w->window));
  if (!content || w->staging) return;
  GdkRectangle area = content_size(*w, width, height, maximized, fullscreen);
  w->staging = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(w->staging), area.width, area.height);
  move_content(content, GTK_WIDGET(w->window), w->staging);
  gtk_widget_show(w->staging);
  unstage_before_dialogs(w);
  // Realizing the window (an X window that stays unmapped) takes tens of milliseconds; done
  // now, while the page loads, it is not on the way from the finished load to the shown window.
  gtk_widget_realize(GTK_WIDGET(w->window));
  unstage_later(w, kAtMost);
}

void unstage_content(WindowImpl& w, Cover cover) {
  if (!w.staging) return;
  // The staged frame is taken before the move, which loses it.
  Surface frame(nullptr, cairo_surface_destroy);
  if (cover == Cover::StagedFrame && w.webview) frame = frame_of(GTK_WIDGET(w.webview));
  GtkWidget* staging = std::exchange(w.staging, nullptr);
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(staging)))
    move_content(content, staging, GTK_WIDGET(w.window));
  gtk_widget_destroy(staging);
  if (auto app = frame ? w.app.lock() : nullptr)
    if (auto self = app->find_window(w.webview)) put_cover(self, std::move(frame));
}

bool show_staged(const std::shared_ptr<WindowImpl>& w) {
  if (!w->staging) return false;
  show_now(*w);
  return true;
}

void staged_page_finished(const std::shared_ptr<WindowImpl>& w, std::string_view url) {
  // The blank page a window may start on before its real one is not the first page.
  if (!w->staging || w->staged_page_finished || url.empty() || url.rfind("about:", 0) == 0) return;
  w->staged_page_finished = true;
  unstage_later(w, kAfterLoad);
}

void trace_startup(WindowImpl& w, StartupStage stage) {
  static const bool enabled = g_getenv("VEKK_STARTUP_TRACE") != nullptr;
  if (!enabled || (w.traced_stages & unsigned(stage))) return;
  w.traced_stages |= unsigned(stage);
  const char* name = stage == StartupStage::LoadFinished ? "load-finished"
                     : stage == StartupStage::Show       ? "show"
                     : stage == StartupStage::Shown      ? "shown"
                     : stage == StartupStage::Mapped     ? "mapped"
                                                         : "painted";
  std::fprintf(stderr, "[Vekk] start-up stage %s %s %.6f\n", w.label.c_str(), name,
               double(g_get_monotonic_time()) / 1e6);
}

void trace_first_show(const std::shared_ptr<WindowImpl>& w) {
  if (!g_getenv("VEKK_STARTUP_TRACE")) return;
  g_signal_connect_data(
      w->window, "map-event",
      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) noexcept -> gboolean {
        if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock())
          trace_startup(*window, StartupStage::Mapped);
        return FALSE;
      }),
      new std::weak_ptr<WindowImpl>(w),
      [](gpointer data, GClosure*) noexcept {
        delete static_cast<std::weak_ptr<WindowImpl>*>(data);
      },
      GConnectFlags(0));
}

void destroy_staging(WindowImpl& w) {
  drop_cover(w);
  if (w.staging) gtk_widget_destroy(std::exchange(w.staging, nullptr));
}

}  // namespace shell
