#include "shell/window/window.hpp"

#include <future>

#include "shell/app_impl.hpp"
#include "shell/core/text.hpp"
#include "shell/main_thread.hpp"
#include "shell/window/native_view.hpp"
#include "shell/window/web_process.hpp"

namespace shell {
namespace {

Error closed_error() { return Error(ErrorKind::NotFound, "the window has been closed"); }

// Runs `fn` with the window on the main thread; a closed window answers with an error.
template <typename F>
auto with_window(const std::shared_ptr<WindowImpl>& w, F fn)
    -> std::invoke_result_t<F, WindowImpl&> {
  using R = std::invoke_result_t<F, WindowImpl&>;
  return main_thread::call([w, fn = std::move(fn)]() -> R {
    if (w->closed()) return closed_error();
    return fn(*w);
  });
}

// One engine operation in flight. Its callback owns it; when the engine answers, the answer goes
// to whoever started the operation.
template <typename T>
struct Pending {
  explicit Pending(std::shared_ptr<main_thread::Answer<Result<T>>> a) : answer(std::move(a)) {}
  void finish(Result<T> r) { answer->answer(std::move(r)); }
  std::shared_ptr<main_thread::Answer<Result<T>>> answer;
};

// Starts a WebKit operation that answers through a callback, on the main thread, and hands its
// answer to `done` there. `done` is called exactly once: with the engine's answer, or with an
// error when the window has closed or the work was dropped. Nothing waits here: on the main
// thread this returns at once and the answer comes later through the main loop.
template <typename T, typename Start>
void start_async(const std::shared_ptr<WindowImpl>& w, Start start,
                 std::function<void(Result<T>)> done) {
  auto answer = std::make_shared<main_thread::Answer<Result<T>>>(std::move(done));
  main_thread::post([w, answer, start = std::move(start)] {
    if (w->closed()) return answer->answer(closed_error());
    start(*w, std::make_unique<Pending<T>>(answer));
  });
}

std::vector<Cookie> convert_cookies(GList* list) {
  std::vector<Cookie> cookies;
  for (GList* l = list; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    Cookie cookie;
    cookie.name = to_string(soup_cookie_get_name(c));
    cookie.value = to_string(soup_cookie_get_value(c));
    cookie.domain = to_string(soup_cookie_get_domain(c));
    cookie.path = to_string(soup_cookie_get_path(c));
    cookie.secure = soup_cookie_get_secure(c);
    cookie.http_only = soup_cookie_get_http_only(c);
    if (GDateTime* expires = soup_cookie_get_expires(c))
      cookie.expires = g_date_time_to_unix(expires);
    cookies.push_back(std::move(cookie));
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  return cookies;
}

using CookiePending = Pending<std::vector<Cookie>>;

void cookies_ready(GObject* source, GAsyncResult* result, gpointer data, bool all) {
  std::unique_ptr<CookiePending> pending(static_cast<CookiePending*>(data));
  GErrorPtr error;
  GList* list = all ? webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                   result, ErrorOut(error))
                    : webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                               result, ErrorOut(error));
  if (error) {
    pending->finish(Error(ErrorKind::Io, error->message));
  } else {
    pending->finish(convert_cookies(list));
  }
}

WebKitCookieManager* cookie_manager(WindowImpl& w) {
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(w.webview);
  return webkit_website_data_manager_get_cookie_manager(manager);
}

}  // namespace

void apply_global_theme(AppImpl& app) {
  // The toolkit has one dark-theme switch for the whole process, and the web engine follows it
  // for prefers-color-scheme. A dark window turns it on; otherwise an explicit light theme wins,
  // and with no explicit theme left the desktop's preference holds.
  bool any_dark = false, any_light = false;
  {
    std::lock_guard lock(app.windows_mutex);
    for (auto& w : app.windows) {
      if (w->theme == Theme::Dark) any_dark = true;
      if (w->theme == Theme::Light) any_light = true;
    }
  }
  gboolean dark = any_dark ? TRUE : any_light ? FALSE : app.system_prefer_dark;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

WebviewWindow::WebviewWindow(std::shared_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}

const std::string& WebviewWindow::label() const noexcept { return impl_->label; }

AppHandle WebviewWindow::app_handle() const { return AppHandle(impl_->app.lock()); }

Status WebviewWindow::show() const {
  return with_window(impl_, [impl = impl_](WindowImpl& w) -> Status {
    if (w.held_for_origin) {
      w.show_when_released = true;
      return {};
    }
    trace_startup(w, StartupStage::Show);
    if (show_staged(impl)) return {};
    gtk_widget_show(GTK_WIDGET(w.window));
    return {};
  });
}

Status WebviewWindow::hide() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    unstage_content(w);
    gtk_widget_hide(GTK_WIDGET(w.window));
    return {};
  });
}

Status WebviewWindow::set_focus() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    if (w.held_for_origin) {
      w.show_when_released = true;
      return {};
    }
    end_staging(w);
    gtk_window_present(w.window);
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
    return {};
  });
}

Status WebviewWindow::set_startup_id(std::string id) const {
  return with_window(impl_, [id = std::move(id)](WindowImpl& w) -> Status {
    if (!id.empty()) gtk_window_set_startup_id(w.window, id.c_str());
    return {};
  });
}

Status WebviewWindow::unminimize() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    gtk_window_deiconify(w.window);
    return {};
  });
}

Status WebviewWindow::minimize() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    gtk_window_iconify(w.window);
    return {};
  });
}

Status WebviewWindow::maximize() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    gtk_window_maximize(w.window);
    return {};
  });
}

Status WebviewWindow::unmaximize() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    gtk_window_unmaximize(w.window);
    return {};
  });
}

Status WebviewWindow::toggle_maximize() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    if (w.maximized) {
      gtk_window_unmaximize(w.window);
    } else {
      gtk_window_maximize(w.window);
    }
    return {};
  });
}

Status WebviewWindow::close() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    // Goes through the same path as the user's close button, so hooks can still prevent it.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
    event->any.window = gdk_window ? GDK_WINDOW(g_object_ref(gdk_window)) : nullptr;
    event->any.send_event = TRUE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(w.window, "delete-event", event, &handled);
    gdk_event_free(event);
    if (!handled && w.window) gtk_widget_destroy(GTK_WIDGET(w.window));
    return {};
  });
}

Status WebviewWindow::start_dragging() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error(ErrorKind::Unsupported, "no pointer device to drag with");
    int x = 0, y = 0;
    GdkModifierType mask = GdkModifierType(0);
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(w.window)));
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    // A page asks for a drag in answer to a press; that press gives the window manager the
    // button, the place and the time of the grab. The request arrives a moment after the press:
    // when the button has been let go meanwhile (a quick click), no move starts, since the window
    // manager would otherwise keep moving the window until the next click.
    constexpr gint64 kPressValidUs = 2 * G_USEC_PER_SEC;
    if (w.last_press && g_get_monotonic_time() - w.last_press->at_us < kPressValidUs) {
      const auto& press = *w.last_press;
      if (press.button < 1 || press.button > 5 ||
          !(mask & (GDK_BUTTON1_MASK << (press.button - 1))))
        return {};
      gtk_window_begin_move_drag(w.window, int(press.button), int(press.x_root), int(press.y_root),
                                 press.time);
      return {};
    }
    if (!(mask & GDK_BUTTON1_MASK)) return {};
    gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
    return {};
  });
}

Status WebviewWindow::paste_as_plain_text() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    // The engine's own command, run from here as a menu's paste is: it reads the clipboard for
    // the focused editable element without giving page script any access to it.
    webkit_web_view_execute_editing_command(w.webview, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT);
    return {};
  });
}

Result<bool> WebviewWindow::is_visible() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<bool> {
    return bool(gtk_widget_get_visible(GTK_WIDGET(w.window)));
  });
}

Result<bool> WebviewWindow::is_minimized() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<bool> { return w.minimized; });
}

Result<bool> WebviewWindow::is_maximized() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<bool> { return w.maximized; });
}

Result<bool> WebviewWindow::is_focused() const {
  return with_window(
      impl_, [](WindowImpl& w) -> Result<bool> { return bool(gtk_window_is_active(w.window)); });
}

Result<bool> WebviewWindow::is_fullscreen() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<bool> { return w.fullscreen; });
}

Result<bool> WebviewWindow::is_always_on_top() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<bool> { return w.always_on_top; });
}

Status WebviewWindow::set_fullscreen(bool on) const {
  return with_window(impl_, [on](WindowImpl& w) -> Status {
    if (on) {
      gtk_window_fullscreen(w.window);
    } else {
      gtk_window_unfullscreen(w.window);
    }
    return {};
  });
}

Status WebviewWindow::set_always_on_top(bool on) const {
  return with_window(impl_, [on](WindowImpl& w) -> Status {
    gtk_window_set_keep_above(w.window, on);
    w.always_on_top = on;
    return {};
  });
}

Status WebviewWindow::set_resizable(bool on) const {
  return with_window(impl_, [on](WindowImpl& w) -> Status {
    gtk_window_set_resizable(w.window, on);
    return {};
  });
}

// Every title the window system is given passes window_title(): a title may come from a page
// (document.title), whose controls and direction overrides have no place in a window list.
Status WebviewWindow::set_title(std::string title) const {
  return with_window(impl_, [title = text::window_title(title)](WindowImpl& w) -> Status {
    gtk_window_set_title(w.window, title.c_str());
    return {};
  });
}

Result<std::string> WebviewWindow::title() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<std::string> {
    return to_string(gtk_window_get_title(w.window));
  });
}

Status WebviewWindow::set_theme(std::optional<Theme> theme) const {
  return with_window(impl_, [theme](WindowImpl& w) -> Status {
    w.theme = theme;
    if (auto app = w.app.lock()) apply_global_theme(*app);
    return {};
  });
}

Result<Theme> WebviewWindow::theme() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<Theme> {
    if (w.theme) return *w.theme;
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? Theme::Dark : Theme::Light;
  });
}

Status WebviewWindow::set_background_color(std::optional<Color> color) const {
  return with_window(impl_, [color](WindowImpl& w) -> Status {
    w.background_color = color;
    // A header bar paints the colour itself; only the bar is drawn again.
    if (w.header) {
      gtk_widget_queue_draw(w.header);
      return {};
    }
    std::string css;
    if (color) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "window { background: rgba(%u,%u,%u,%.3f); }",
                    color->red, color->green, color->blue, color->alpha / 255.0);
      css = buffer;
    }
    GErrorPtr error;
    gtk_css_provider_load_from_data(w.background.get(), css.c_str(), -1, ErrorOut(error));
    // The web view keeps its own background, so a page that draws none still shows white and
    // not the colour of the title bar.
    if (error) return Error(ErrorKind::InvalidInput, error->message);
    return {};
  });
}

Status WebviewWindow::request_user_attention(std::optional<UserAttention> kind) const {
  return with_window(impl_, [kind](WindowImpl& w) -> Status {
    // The request lasts until the user comes to the window: a window that already has the focus
    // needs no attention, and the focus handler clears the hint (see window_builder.cpp).
    gtk_window_set_urgency_hint(w.window, kind.has_value() && !gtk_window_is_active(w.window));
    return {};
  });
}

Status WebviewWindow::eval(std::string script) const {
  return with_window(impl_, [script = std::move(script)](WindowImpl& w) -> Status {
    webkit_web_view_evaluate_javascript(w.webview, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

namespace {

void script_done(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Pending<std::string>> pending(static_cast<Pending<std::string>*>(data));
  GError* error = nullptr;
  auto value = RefPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    std::string text = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    pending->finish(Error(ErrorKind::Other, std::move(text)));
    return;
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
  pending->finish(std::string(text ? text.get() : ""));
}

}  // namespace

void WebviewWindow::eval_for_text(std::string script,
                                  std::function<void(Result<std::string>)> done) const {
  start_async<std::string>(
      impl_,
      [script = std::move(script)](WindowImpl& w, std::unique_ptr<Pending<std::string>> pending) {
        webkit_web_view_evaluate_javascript(w.webview, script.c_str(), gssize(script.size()),
                                            nullptr, nullptr, nullptr, script_done,
                                            pending.release());
      },
      std::move(done));
}

Status WebviewWindow::navigate(std::string url) const {
  return with_window(impl_, [url = std::move(url)](WindowImpl& w) -> Status {
    webkit_web_view_load_uri(w.webview, url.c_str());
    return {};
  });
}

Status WebviewWindow::reload() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    reload_or_load(w);
    return {};
  });
}

Status WebviewWindow::go_back() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    webkit_web_view_go_back(w.webview);
    return {};
  });
}

Status WebviewWindow::go_forward() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    webkit_web_view_go_forward(w.webview);
    return {};
  });
}

Result<std::string> WebviewWindow::url() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.webview);
    if (!uri) return Error(ErrorKind::NotFound, "the web view has no URL");
    return std::string(uri);
  });
}

Status WebviewWindow::set_zoom(double factor) const {
  return with_window(impl_, [factor](WindowImpl& w) -> Status {
    if (!(factor > 0)) return Error(ErrorKind::InvalidInput, "zoom factor must be positive");
    webkit_web_view_set_zoom_level(w.webview, factor);
    return {};
  });
}

Result<double> WebviewWindow::zoom() const {
  return with_window(impl_, [](WindowImpl& w) -> Result<double> {
    return webkit_web_view_get_zoom_level(w.webview);
  });
}

Status WebviewWindow::clear_all_browsing_data() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(w.webview);
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                      nullptr);
    return {};
  });
}

namespace {

void start_cookies_for_url(const std::shared_ptr<WindowImpl>& w, std::string url,
                           WebviewWindow::CookiesCallback done) {
  start_async<std::vector<Cookie>>(
      w,
      [url = std::move(url)](WindowImpl& window, std::unique_ptr<CookiePending> pending) {
        webkit_cookie_manager_get_cookies(
            cookie_manager(window), url.c_str(), nullptr,
            [](GObject* s, GAsyncResult* r, gpointer d) { cookies_ready(s, r, d, false); },
            pending.release());
      },
      std::move(done));
}

void start_cookies(const std::shared_ptr<WindowImpl>& w, WebviewWindow::CookiesCallback done) {
  start_async<std::vector<Cookie>>(
      w,
      [](WindowImpl& window, std::unique_ptr<CookiePending> pending) {
        webkit_cookie_manager_get_all_cookies(
            cookie_manager(window), nullptr,
            [](GObject* s, GAsyncResult* r, gpointer d) { cookies_ready(s, r, d, true); },
            pending.release());
      },
      std::move(done));
}

// Waits on the calling worker for an answer that the main loop produces.
Result<std::vector<Cookie>> wait_for_cookies(
    const std::function<void(WebviewWindow::CookiesCallback)>& start) {
  if (main_thread::is_current())
    return Error(ErrorKind::Unsupported,
                 "the main thread cannot wait for the web engine; use the asynchronous form");
  auto promise = std::make_shared<std::promise<Result<std::vector<Cookie>>>>();
  auto future = promise->get_future();
  start([promise](Result<std::vector<Cookie>> r) { promise->set_value(std::move(r)); });
  return future.get();
}

}  // namespace

Result<std::vector<Cookie>> WebviewWindow::cookies_for_url(std::string url) const {
  auto w = impl_;
  return wait_for_cookies([w, &url](CookiesCallback done) {
    start_cookies_for_url(w, std::move(url), std::move(done));
  });
}

Result<std::vector<Cookie>> WebviewWindow::cookies() const {
  auto w = impl_;
  return wait_for_cookies([w](CookiesCallback done) { start_cookies(w, std::move(done)); });
}

void WebviewWindow::cookies_for_url_async(std::string url, CookiesCallback done) const {
  start_cookies_for_url(impl_, std::move(url), std::move(done));
}

void WebviewWindow::cookies_async(CookiesCallback done) const {
  start_cookies(impl_, std::move(done));
}

Status WebviewWindow::print() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    auto operation = RefPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(w.webview));
    webkit_print_operation_run_dialog(operation.get(), w.window);
    return {};
  });
}

Status WebviewWindow::toggle_devtools() const {
  return with_window(impl_, [](WindowImpl& w) -> Status {
    WebKitSettings* settings = webkit_web_view_get_settings(w.webview);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  });
}

Status WebviewWindow::with_webview(std::function<void(NativeHandles)> fn) const {
  // Posted even on the main thread, so the function runs after the work at hand; the window is
  // checked again when it runs, since it may close in between.
  auto w = impl_;
  auto open = main_thread::call([w]() -> Result<bool> { return !w->closed(); });
  if (!open) return std::move(open).error();
  if (!*open) return closed_error();
  main_thread::post([w, fn = std::move(fn)] {
    if (!w->closed()) fn(native_handles(w->window, w->webview));
  });
  return {};
}

}  // namespace shell
