// Internal state of the application and its windows. Main thread only, except where a member
// says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.hpp"
#include "shell/gobject.hpp"
#include "shell/menu.hpp"
#include "shell/tray/tray.hpp"
#include "shell/window/window_builder.hpp"

namespace shell {

struct WindowImpl {
  std::string label;           // immutable; readable from any thread
  std::weak_ptr<AppImpl> app;  // immutable; readable from any thread

  GtkWindow* window = nullptr;       // owned by GTK (toplevel); null once destroyed
  WebKitWebView* webview = nullptr;  // owned by the window
  GtkWidget* header = nullptr;       // the client-side title bar, when the style has one
  // The colour the page gave the title bar: painted beneath the header bar when there is one
  // (header_paint.hpp), else the window's background through `background` (windows without a
  // header bar only).
  std::optional<Color> background_color;
  RefPtr<GtkCssProvider> background;
  GtkWidget* menu_slot = nullptr;  // the vertical box whose first child is the menu bar
  GtkWidget* menu_bar = nullptr;   // owned by menu_slot; none until the application sets a menu
  GtkAccelGroup* accel_group = nullptr;  // held by the window

  // The last mouse-button press on the web view, so that a window drag the page starts in answer
  // to that press begins where and when the press happened.
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    gint64 at_us = 0;  // monotonic time of arrival
  };
  std::optional<Press> last_press;
  // Whether the window's content is staged: mapped, with its page rendering, inside the window
  // that is not shown yet (see staging.cpp); the source that takes the engine's frames meanwhile;
  // whether a page is committed in the view; and whether the first page has finished.
  bool staged = false;
  guint frame_source = 0;
  bool staged_page_committed = false;
  bool staged_page_finished = false;
  // The start-up stages already reported for this window (bits of StartupStage).
  unsigned traced_stages = 0;

  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool always_on_top = false;
  std::optional<Theme> theme;

  // The engine's recent navigation decisions for this web view, which a download that follows
  // one of them cannot tell by itself: whether the user's activation started it, and whether a
  // subframe's document was to be replaced by it (request_source.cpp; bounded).
  struct RecentRequest {
    std::string uri;
    bool user_activation = false;
    bool subframe = false;
    gint64 at_us = 0;
  };
  std::deque<RecentRequest> recent_requests;
  // Navigations that a frame of another site asked for without the user's activation, by address
  // with that site's origin, until their response shows whether they are the page's own
  // (request_source.cpp; bounded).
  std::deque<std::pair<std::string, std::string>> foreign_navigations;

  // A pop-up whose opener the engine does not name (a blank one, opened without the user's
  // activation) stays hidden until its first document tells whose it is: it is shown only when
  // that is the origin kept here, the origin of the page that opened it; else it is closed
  // (window_builder.cpp). `show_when_released` records a show asked for meanwhile. On an
  // opener, `next_popup_held_for` hands the origin to the pop-up being built.
  std::optional<std::string> held_for_origin;
  bool show_when_released = false;
  std::optional<std::string> next_popup_held_for;
  // Whether a page's script opened this window without the user's activation (a pop-up that
  // counts against the limit of such windows, window_signals.cpp).
  bool opened_unprompted = false;

  // When the window last loaded its page again after its web process ended (monotonic times,
  // the last minute's only), and the address of the page last committed in it (web_process.cpp).
  std::deque<gint64> crash_reloads;
  std::string committed_uri;
  // Whether the program's error page is on its way into the view, or is the page it shows.
  bool error_page_loading = false;
  bool error_page_shown = false;

  NewWindowHook new_window_hook;
  NavigationHook navigation_hook;
  DownloadHook download_hook;
  TitleHook title_hook;

  bool closed() const noexcept { return window == nullptr; }
};

struct AppImpl {
  std::weak_ptr<AppImpl> self;
  Context context;
  PathResolver paths{""};

  std::vector<std::unique_ptr<Service>> services;
  PageLoadHook page_load_hook;
  CommandHandler command_handler;
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  RunEventHandler run_event_handler;

  RefPtr<WebKitWebContext> web_context;

  std::shared_ptr<const Menu> menu;
  MenuEventHandler menu_handler;

  // Tray icons, in the order built; published on the bus once setup has run.
  std::vector<std::shared_ptr<TrayImpl>> trays;
  bool trays_published = false;

  // Every open window, in creation order. Guarded by `windows_mutex` because handles list
  // windows from any thread; the windows themselves are touched on the main thread only.
  std::mutex windows_mutex;
  std::vector<std::shared_ptr<WindowImpl>> windows;

  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;

  // When a page's script last opened a window without the user's activation (monotonic time;
  // window_signals.cpp).
  gint64 last_unprompted_popup_us = 0;

  bool exiting = false;
  bool restarting = false;
  int exit_code = 0;
  // The desktop's preference, which windows without a theme of their own follow (appearance.cpp).
  bool system_prefer_dark = false;

  std::shared_ptr<WindowImpl> find_window(std::string_view label);
  std::shared_ptr<WindowImpl> find_window(WebKitWebView* view);
  void remove_window(const WindowImpl* window);
  void deliver_run_event(RunEvent& event);
  void request_exit(std::optional<int> code);
  [[noreturn]] void finish();
};

// Sets the toolkit's one dark-theme switch from the windows' themes and the desktop's preference
// (window.cpp). Main thread.
void apply_global_theme(AppImpl& app);

// The toplevel window of a web view: the focused web view sees every key before the menu's
// accelerators, and a window without a title has the application's name in window lists (main
// thread; see toplevel_window.cpp).
GtkWindow* new_toplevel_window();

// Puts the application's menu bar (when it has one) at the top of the window (main thread).
void install_menu_bar(AppImpl& app, const std::shared_ptr<WindowImpl>& window);

// A pixbuf with its own copy of the pixels; none when the data does not match the size.
RefPtr<GdkPixbuf> pixbuf_from_image(const Image& image);

// The content of a window built hidden is mapped and rendered inside it, unseen, until the window
// is first shown (main thread; see staging.cpp).
void stage_content(const std::shared_ptr<WindowImpl>& window, int width, int height, bool maximized,
                   bool fullscreen);
// Ends the staging of a window that stays hidden: its page becomes hidden.
void unstage_content(WindowImpl& window);
// Ends the staging of a window that the caller shows right after; its content stays mapped.
void end_staging(WindowImpl& window);
// Shows a window whose content is staged, its page already painted; false when the window is not
// staged.
bool show_staged(const std::shared_ptr<WindowImpl>& window);
// A finished page load of a staged window: its page becomes hidden soon if no show comes.
void staged_page_finished(const std::shared_ptr<WindowImpl>& window, std::string_view url);

// The stages from a window's first page load to its page on screen (the load finished, the show
// asked and done, the map, the web view's first drawing in the shown window), reported on
// standard error with the monotonic clock when VEKK_STARTUP_TRACE is set, for the start-up
// benchmark. Each stage is reported once per window.
enum class StartupStage : unsigned {
  LoadFinished = 1,
  Show = 2,
  Shown = 4,
  Mapped = 8,
  Painted = 16,
  DocumentLoaded = 32,
  LoadAsked = 64
};
void trace_startup(WindowImpl& window, StartupStage stage);
// Reports the window's first map, when tracing.
void trace_first_show(const std::shared_ptr<WindowImpl>& window);

// Starts the trial of the web process sandbox, whose answer the web context takes when it is
// made; called first thing, so that the trial runs while the toolkit starts. See web_context.cpp.
void start_sandbox_probe();
// Creates the one web context of the application (main thread). See web_context.cpp.
Status create_web_context(AppImpl& app);

}  // namespace shell

namespace shell::bridge {

// Routes a page's call through the permission authority to the handlers (main thread).
void attach_page_bridge(AppImpl& app, const std::shared_ptr<WindowImpl>& window);

}  // namespace shell::bridge
