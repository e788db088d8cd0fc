#include "shell/services/window_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "shell/app_impl.hpp"
#include "shell/core/atomic_file.hpp"
#include "shell/display.hpp"
#include "shell/main_thread.hpp"

namespace shell::services {

namespace ws = window_state;

struct WindowState::State {
  std::uint32_t flags = 0;
  std::weak_ptr<AppImpl> app;  // the application owns the service
  std::filesystem::path file;
  ws::StateMap saved;  // as read at start, updated by every save
  // The last size and position of each window while it was neither maximized nor fullscreen:
  // what a maximized window returns to, and what a hidden window had when it was shown.
  std::map<std::string, ws::Saved> normal;
};

namespace {

constexpr char kFileName[] = ".window-state.json";
// A state file is a few hundred bytes per window.
constexpr off_t kMaxFileSize = 1 << 20;

// Reads the file without following it into a device or a pipe: a regular file, up to a bound.
Result<std::string> read_bounded(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Error(errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Io, std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    return Error(ErrorKind::InvalidData, "not a regular file of at most 1 MiB");
  }
  std::string data(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// Removes the temporary files that a save cut short by a kill left beside the state file:
// regular files whose name has exactly the temporary form, nothing a link points at.
void remove_leftovers(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::directory_iterator it(file.parent_path(), ec);
  if (ec) return;  // no folder yet: nothing was ever written
  const std::string file_name = file.filename().string();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!ws::is_leftover_temp_name(name, file_name)) continue;
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || entry.is_symlink(type_ec)) continue;
    if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT)
      std::fprintf(stderr, "[Vekk] Could not remove the left-over window state %s: %s\n",
                   entry.path().c_str(), std::strerror(errno));
  }
}

struct Binding {
  std::weak_ptr<WindowState::State> state;
  std::string label;
  std::weak_ptr<WindowImpl> window;
};

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) noexcept {
  auto* binding = static_cast<Binding*>(data);
  auto state = binding->state.lock();
  if (!state) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  GdkWindowState s = gdk_window_get_state(gdk_window);
  if (s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
    return FALSE;
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  auto& normal = state->normal[binding->label];
  normal.width = w;
  normal.height = h;
  normal.x = x;
  normal.y = y;
  return FALSE;
}

// Takes the given kinds of state of a window into the saved table (main thread).
void capture(WindowState::State& state, WindowImpl& w, std::uint32_t flags) {
  ws::Saved& s = state.saved[w.label];
  bool mapped = gtk_widget_get_mapped(GTK_WIDGET(w.window));
  auto normal = state.normal.find(w.label);
  bool plain = !w.maximized && !w.fullscreen && mapped;
  int width = 0, height = 0, x = 0, y = 0;
  if (plain) {
    gtk_window_get_size(w.window, &width, &height);
    gtk_window_get_position(w.window, &x, &y);
  } else if (normal != state.normal.end()) {
    width = int(normal->second.width);
    height = int(normal->second.height);
    x = int(normal->second.x);
    y = int(normal->second.y);
  } else {
    gtk_window_get_size(w.window, &width, &height);
    gtk_window_get_position(w.window, &x, &y);
  }
  if (flags & ws::kSize) {
    s.width = width;
    s.height = height;
  }
  // A Wayland compositor tells a program nothing of where its windows are: the position kept
  // from an X11 session stays as it was.
  if ((flags & ws::kPosition) && !display::is_wayland()) {
    s.x = x;
    s.y = y;
  }
  if (flags & ws::kMaximized) s.maximized = w.maximized;
  if (flags & ws::kVisible) s.visible = gtk_widget_get_visible(GTK_WIDGET(w.window));
  if (flags & ws::kDecorations) s.decorated = gtk_window_get_decorated(w.window);
  if (flags & ws::kFullscreen) s.fullscreen = w.fullscreen;
}

void on_unmap(GtkWidget*, gpointer data) noexcept {
  // A window that is hidden or closed keeps the state it had when it went away.
  auto* binding = static_cast<Binding*>(data);
  auto state = binding->state.lock();
  auto w = binding->window.lock();
  if (state && w && !w->closed()) capture(*state, *w, state->flags);
}

void free_binding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }

// Whether a point lies on one of the monitors, so that a window is never placed out of reach
// after a monitor went away.
bool on_a_monitor(std::int64_t x, std::int64_t y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height)
      return true;
  }
  return false;
}

}  // namespace

WindowState::WindowState(std::uint32_t flags) : state_(std::make_shared<State>()) {
  state_->flags = flags;
}

WindowState::~WindowState() = default;

Status WindowState::initialize(AppHandle& app) {
  state_->app = app.impl();
  auto dir = app.path().app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "[Vekk] Window state is not kept: %s\n", dir.error().text().c_str());
    return {};
  }
  state_->file = *dir / kFileName;
  remove_leftovers(state_->file);
  auto text = read_bounded(state_->file);
  if (!text) {
    // A missing file is the first start; anything else is worth one line.
    if (text.error().kind != ErrorKind::NotFound)
      std::fprintf(stderr, "[Vekk] Could not read the window state %s: %s\n", state_->file.c_str(),
                   text.error().text().c_str());
    return {};
  }
  auto states = ws::read(*text);
  if (!states) {
    std::fprintf(stderr, "[Vekk] Ignoring the window state %s: %s\n", state_->file.c_str(),
                 states.error().text().c_str());
    return {};
  }
  state_->saved = std::move(*states);
  return {};
}

void WindowState::on_window_created(const WebviewWindow& window) {
  WindowImpl& w = *window.impl();
  if (w.closed()) return;
  g_signal_connect_data(w.window, "configure-event", G_CALLBACK(on_configure),
                        new Binding{state_, w.label, window.impl()}, free_binding,
                        GConnectFlags(0));
  g_signal_connect_data(w.window, "unmap", G_CALLBACK(on_unmap),
                        new Binding{state_, w.label, window.impl()}, free_binding,
                        GConnectFlags(0));
  auto it = state_->saved.find(w.label);
  if (it == state_->saved.end()) return;
  const ws::Saved& s = it->second;
  const std::uint32_t flags = state_->flags;
  state_->normal[w.label] = s;
  if ((flags & ws::kDecorations)) gtk_window_set_decorated(w.window, s.decorated);
  if ((flags & ws::kSize) && s.width > 0 && s.height > 0) {
    gtk_window_set_default_size(w.window, int(s.width), int(s.height));
    gtk_window_resize(w.window, int(s.width), int(s.height));
  }
  // The compositor places windows on Wayland; a move request would be dropped there.
  if ((flags & ws::kPosition) && !display::is_wayland() && on_a_monitor(s.x, s.y))
    gtk_window_move(w.window, int(s.x), int(s.y));
  if (flags & ws::kMaximized) {
    if (s.maximized)
      gtk_window_maximize(w.window);
    else
      gtk_window_unmaximize(w.window);
  }
  if (flags & ws::kFullscreen) {
    if (s.fullscreen)
      gtk_window_fullscreen(w.window);
    else
      gtk_window_unfullscreen(w.window);
  }
}

void WindowState::on_run_event(AppHandle&, RunEvent& event) {
  if (event.kind == RunEventKind::Exit) (void)save(state_->flags);
}

Status WindowState::save(std::uint32_t flags) {
  if (state_->file.empty())
    return Error(ErrorKind::Unsupported, "no data folder for the window state");
  auto app = state_->app.lock();
  if (!app) return Error(ErrorKind::Other, "the application has ended");
  std::vector<std::shared_ptr<WindowImpl>> windows;
  {
    std::lock_guard lock(app->windows_mutex);
    windows = app->windows;
  }
  for (const auto& w : windows)
    if (!w->closed()) capture(*state_, *w, flags);
  std::error_code ec;
  std::filesystem::create_directories(state_->file.parent_path(), ec);
  std::string text = ws::write(state_->saved);
  // The temporary name is the one remove_leftovers recognises.
  const files::AtomicWrite how{".XXXXXX", 0666, std::nullopt};
  if (auto written = files::write_atomically(state_->file.string(), text, how); !written)
    return Error(ErrorKind::Io, "the window state could not be written: " + written.error().text());
  return {};
}

Status save_window_state(const AppHandle& app, std::uint32_t flags) {
  auto impl = app.impl();
  return main_thread::call([impl, flags]() -> Status {
    for (auto& service : impl->services)
      if (service->name() == "window-state")
        if (auto* ws_service = dynamic_cast<WindowState*>(service.get()))
          return ws_service->save(flags);
    return Error(ErrorKind::NotFound, "the application has no window-state service");
  });
}

}  // namespace shell::services
