#include "shell/window_builder.hpp"

#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "shell/app_impl.hpp"
#include "shell/header_paint.hpp"
#include "shell/main_thread.hpp"
#include "shell/request_source.hpp"

namespace shell {

struct WebviewWindowBuilder::Settings {
  AppHandle app;
  std::string label;
  WebviewUrl url;

  std::string title;
  bool visible = true;
  std::optional<std::string> user_agent;
  bool resizable = true;
  bool maximized = false;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool always_on_top = false;
  bool incognito = false;
  bool fullscreen = false;
  std::optional<bool> focused;
  bool drag_drop_handler = true;
  bool scripts_open_windows = false;
  struct Script {
    std::string source;
    bool main_frame_only;
  };
  std::vector<Script> scripts;
  std::string browser_args;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<Theme> theme;
  std::string tabbing_identifier;
  std::optional<std::string> proxy_url;
  std::optional<NewWindowFeatures> features;

  NewWindowHook new_window_hook;
  NavigationHook navigation_hook;
  DownloadHook download_hook;
  TitleHook title_hook;
};

WebviewWindowBuilder::WebviewWindowBuilder(AppHandle app, std::string label, WebviewUrl url)
    : settings_(std::make_shared<Settings>(Settings{std::move(app), std::move(label),
                                                    std::move(url)})) {}

#define SETTER(name, type, field)                                  \
  WebviewWindowBuilder& WebviewWindowBuilder::name(type value) {   \
    settings_->field = std::move(value);                           \
    return *this;                                                  \
  }
SETTER(title, std::string, title)
SETTER(visible, bool, visible)
SETTER(user_agent, std::string, user_agent)
SETTER(resizable, bool, resizable)
SETTER(maximized, bool, maximized)
SETTER(always_on_top, bool, always_on_top)
SETTER(incognito, bool, incognito)
SETTER(fullscreen, bool, fullscreen)
SETTER(focused, bool, focused)
SETTER(scripts_open_windows, bool, scripts_open_windows)
SETTER(additional_browser_args, std::string, browser_args)
SETTER(title_bar_style, TitleBarStyle, title_bar_style)
SETTER(hidden_title, bool, hidden_title)
SETTER(theme, std::optional<Theme>, theme)
SETTER(tabbing_identifier, std::string, tabbing_identifier)
SETTER(proxy_url, std::string, proxy_url)
SETTER(window_features, NewWindowFeatures, features)
SETTER(on_new_window, NewWindowHook, new_window_hook)
SETTER(on_navigation, NavigationHook, navigation_hook)
SETTER(on_download, DownloadHook, download_hook)
SETTER(on_document_title_changed, TitleHook, title_hook)
#undef SETTER

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  settings_->inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  settings_->min_inner_size = LogicalSize{width, height};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::position(double x, double y) {
  settings_->position = LogicalPosition{x, y};
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::disable_drag_drop_handler() {
  settings_->drag_drop_handler = false;
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  settings_->scripts.push_back({std::move(script), false});
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script_for_main_only(
    std::string script) {
  settings_->scripts.push_back({std::move(script), true});
  return *this;
}

namespace {

using Settings = WebviewWindowBuilder::Settings;

std::string resolve_url(const WebviewUrl& url) {
  if (url.kind != WebviewUrl::Kind::App) return url.text;
  // An absolute URL (it has a scheme) stands for itself; anything else is a path among the
  // application's own assets.
  std::string_view text = url.text;
  auto colon = text.find(':');
  auto slash = text.find('/');
  if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash))
    return url.text;
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return "shell://localhost/" + std::string(text);
}

// Prints a line about the engine switches once per process: every window is built with the same
// switches, so repeating the line at each build would only bury other messages. Main thread only.
void report_once(std::string line) {
  static std::set<std::string> reported;
  if (reported.insert(line).second) std::fprintf(stderr, "[Vekk] %s\n", line.c_str());
}

// Engine switches that WebKitGTK has a setting for. "--enable-features=A,B" turns on the engine
// features of those names; "--enable-unsafe-webgpu" turns on WebGPU. Others have no equivalent
// and are reported.
void apply_browser_args(WebKitSettings* settings, const std::string& args) {
  std::istringstream tokens(args);
  std::string token;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  auto enable = [&](std::string_view name) {
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      if (name == webkit_feature_get_identifier(f)) {
        webkit_settings_set_feature_enabled(settings, f, TRUE);
        return true;
      }
    }
    return false;
  };
  while (tokens >> token) {
    bool applied = false;
    if (token.rfind("--enable-features=", 0) == 0) {
      std::string list = token.substr(std::strlen("--enable-features="));
      std::istringstream names(list);
      std::string name;
      applied = true;
      while (std::getline(names, name, ',')) {
        if (!enable(name)) report_once("The web engine has no feature named " + name);
      }
    } else if (token == "--enable-unsafe-webgpu") {
      applied = enable("WebGPU");
    }
    if (!applied) report_once("The web engine has no setting for " + token);
  }
  webkit_feature_list_unref(features);
}

void apply_title_bar(WindowImpl& w, const Settings& s, GtkWidget* content) {
  if (s.title_bar_style == TitleBarStyle::Visible) {
    gtk_container_add(GTK_CONTAINER(w.window), content);
    return;
  }
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  // The window takes its title from the header bar's, so the header keeps the title even where
  // an empty label hides it: window lists still name the window by it.
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), s.title.c_str());
  if (s.hidden_title) gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new(""));
  GtkStyleContext* style = gtk_widget_get_style_context(header);
  gtk_style_context_add_class(style, "vekk-transparent");
  w.header = header;
  if (s.title_bar_style == TitleBarStyle::Transparent) {
    gtk_window_set_titlebar(w.window, header);
    gtk_container_add(GTK_CONTAINER(w.window), content);
    return;
  }
  // Overlay: the content extends under the title bar, which floats over its top edge.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  gtk_widget_set_valign(header, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), header);
  GtkWidget* no_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(no_titlebar, -1, 0);
  gtk_window_set_titlebar(w.window, no_titlebar);
  gtk_container_add(GTK_CONTAINER(w.window), overlay);
}

void install_transparent_css() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto provider = RefPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(
      provider.get(), "headerbar.vekk-transparent { background: transparent; box-shadow: none; border: none; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The height the window adds above its web view: the menu bar, and a header bar that serves as
// the window's title bar (one that floats over the content takes no room).
int chrome_height(const WindowImpl& w) {
  int height = 0;
  for (GtkWidget* widget : {w.menu_bar, w.header}) {
    if (!widget) continue;
    if (widget == w.header && gtk_window_get_titlebar(w.window) != widget) continue;
    int natural = 0;
    gtk_widget_get_preferred_height(widget, nullptr, &natural);
    height += natural;
  }
  return height;
}

// ---- Signal trampolines: no C++ exception crosses into GTK. ------------------------------------

struct Binding {
  std::weak_ptr<WindowImpl> window;
};

std::shared_ptr<WindowImpl> bound(gpointer data) {
  return static_cast<Binding*>(data)->window.lock();
}

void free_binding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }

template <typename Callback>
gulong connect(gpointer instance, const char* signal, Callback callback,
               const std::shared_ptr<WindowImpl>& w) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(+callback), new Binding{w},
                               free_binding, GConnectFlags(0));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto w = bound(data);
  if (!w) return FALSE;
  auto app = w->app.lock();
  if (!app || app->exiting) return FALSE;
  WindowEvent event{WindowEventKind::CloseRequested};
  try {
    if (app->window_event_hook) app->window_event_hook(WebviewWindow(w), event);
  } catch (...) {
  }
  return event.close_prevented();
}

gboolean on_header_draw(GtkWidget* header, cairo_t* cr, gpointer data) noexcept {
  auto w = bound(data);
  if (w && w->background_color) paint_header_background(header, cr, *w->background_color);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  auto w = bound(data);
  if (!w || w->closed()) return;
  auto app = w->app.lock();
  destroy_staging(*w);
  w->window = nullptr;
  w->webview = nullptr;
  w->header = nullptr;
  w->menu_slot = nullptr;
  w->menu_bar = nullptr;
  w->accel_group = nullptr;
  w->background.reset();
  if (!app) return;
  app->remove_window(w.get());
  WindowEvent event{WindowEventKind::Destroyed};
  try {
    if (app->window_event_hook) app->window_event_hook(WebviewWindow(w), event);
    bool none_left;
    {
      std::lock_guard lock(app->windows_mutex);
      none_left = app->windows.empty();
    }
    if (none_left) app->request_exit(std::nullopt);
  } catch (...) {
  }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  if (auto w = bound(data)) {
    w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->always_on_top = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (auto w = bound(data))
    w->last_press = WindowImpl::Press{event->button, event->x_root, event->y_root, event->time,
                                      g_get_monotonic_time()};
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) noexcept {
  auto w = bound(data);
  if (!w) return FALSE;
  // An attention request ends when the user comes to the window.
  if (event->in && w->window) gtk_window_set_urgency_hint(w->window, FALSE);
  auto app = w->app.lock();
  if (!app || !app->window_event_hook) return FALSE;
  WindowEvent ev{event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  try {
    app->window_event_hook(WebviewWindow(w), ev);
  } catch (...) {
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) noexcept {
  if (load_event != WEBKIT_LOAD_STARTED && load_event != WEBKIT_LOAD_FINISHED) return;
  auto w = bound(data);
  if (!w) return;
  auto app = w->app.lock();
  PageLoadPayload payload{load_event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started
                                                            : PageLoadEvent::Finished,
                          to_string(webkit_web_view_get_uri(view))};
  if (payload.event == PageLoadEvent::Finished && payload.url.rfind("about:", 0) != 0)
    trace_startup(*w, StartupStage::LoadFinished);
  if (app && app->page_load_hook) {
    try {
      app->page_load_hook(WebviewWindow(w), payload);
    } catch (...) {
    }
  }
  // After the hook, which may already have asked for the window to be shown.
  if (payload.event == PageLoadEvent::Finished && !w->closed())
    staged_page_finished(w, payload.url);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
  auto w = bound(data);
  if (!w || !w->title_hook) return;
  try {
    w->title_hook(WebviewWindow(w), to_string(webkit_web_view_get_title(view)));
  } catch (...) {
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto w = bound(data);
  if (!w) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    note_response(*w, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  note_navigation_action(*w, action);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !w->navigation_hook) return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = to_string(webkit_uri_request_get_uri(request));
  bool allow = true;
  try {
    allow = w->navigation_hook(url);
  } catch (...) {
  }
  if (allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A drag that names files or addresses and comes from another program: the engine would load
// what it names in place of the page.
bool foreign_uri_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer) noexcept {
  if (!foreign_uri_drag(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                      gpointer) noexcept {
  if (!foreign_uri_drag(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) noexcept {
  // The engine never saw this drag enter, so it must not see it leave either.
  if (foreign_uri_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept;

void show_popup(const std::shared_ptr<WindowImpl>& w) {
  WebKitWebView* view = w->webview;
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(w->window, geometry.width, geometry.height);
  if (geometry.x > 0 || geometry.y > 0) gtk_window_move(w->window, geometry.x, geometry.y);
  gtk_widget_show(GTK_WIDGET(w->window));
  gtk_window_present(w->window);
}

void on_popup_origin(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<std::weak_ptr<WindowImpl>> weak(static_cast<std::weak_ptr<WindowImpl>*>(data));
  GError* raw = nullptr;
  auto value = RefPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  GErrorPtr error(raw);
  std::string origin;
  if (value) {
    GCharPtr text(jsc_value_to_string(value.get()));
    origin = to_string(text.get());
  }
  auto w = weak->lock();
  if (!w || w->closed() || !w->held_for_origin) return;
  if (!error && origin == *w->held_for_origin) {
    w->held_for_origin.reset();
    show_popup(w);
    return;
  }
  std::fprintf(stderr,
               "[Vekk] Closed a window that a frame of another site opened without the user\n");
  gtk_widget_destroy(GTK_WIDGET(w->window));
}

void on_ready_to_show(WebKitWebView* view, gpointer data) noexcept {
  // The page's requested geometry (window.open features) is known once the new view is ready.
  auto w = bound(data);
  if (!w || w->closed()) return;
  if (!w->held_for_origin) {
    show_popup(w);
    return;
  }
  // The blank document's origin is its opener's. It is read in a world of its own, where
  // nothing the opener's script put into the document can answer in its place.
  webkit_web_view_evaluate_javascript(view, "self.origin", -1, "vekk-popup-origin", nullptr,
                                      nullptr, on_popup_origin, new std::weak_ptr<WindowImpl>(w));
}

// The engine's own answer to an authentication request is a password dialog over the window,
// for whichever host asks, a frame of another site included. Unless the application's own
// handling has taken the web view's requests, every request is cancelled without a dialog.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                         gpointer) noexcept {
  if (g_object_get_data(G_OBJECT(view), kAuthenticationHandlerKey)) return FALSE;
  // A request for a client certificate is no password prompt: the engine goes on without one.
  WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
      scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
    return FALSE;
  std::fprintf(stderr, "[Vekk] Refused a sign-in request from %s\n",
               to_string(webkit_authentication_request_get_host(request)).c_str());
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void on_close_request(WebKitWebView*, gpointer data) noexcept {
  // window.close() from the page: the same path as the user's close button.
  if (auto w = bound(data)) (void)WebviewWindow(w).close();
}

Result<WebviewWindow> build_on_main(const std::shared_ptr<Settings>& s) {
  auto app = s->app.impl();
  if (app->find_window(s->label))
    return Error(ErrorKind::AlreadyExists, "a webview with label `" + s->label + "` already exists");
  if (s->features && s->features->opener && s->features->opener->closed())
    return Error(ErrorKind::NotFound, "the window that opened this one has closed");

  auto w = std::make_shared<WindowImpl>();
  w->label = s->label;
  w->app = app;
  w->new_window_hook = s->new_window_hook;
  w->navigation_hook = s->navigation_hook;
  w->download_hook = s->download_hook;
  w->title_hook = s->title_hook;
  w->theme = s->theme;
  if (s->features && s->features->opener) {
    w->held_for_origin = std::exchange(s->features->opener->next_popup_held_for, std::nullopt);
  }

  // Page scripts, at document start, in the order given.
  auto content = RefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& script : s->scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                               : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);
  }

  WebKitWebView* view;
  WebKitWebView* related = s->features && s->features->opener ? s->features->opener->webview : nullptr;
  if (related) {
    // A pop-up shares its opener's web process and settings, so window.opener works.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content.get(), nullptr));
  } else {
    auto settings = RefPtr<WebKitSettings>::adopt(webkit_settings_new());
    // Page script gets no blanket access to the clipboard: reading it takes a user's gesture
    // (the asynchronous clipboard interface) or a native action such as the menu's paste.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
    // Element fullscreen is the page scripts': they stretch the element over the page and make
    // the window fullscreen through the bridge, so the engine must not do it on its own.
    webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
    if (s->user_agent) webkit_settings_set_user_agent(settings.get(), s->user_agent->c_str());
    if (!s->browser_args.empty()) apply_browser_args(settings.get(), s->browser_args);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(),
                                        "user-content-manager", content.get(), "settings",
                                        settings.get(), "is-ephemeral", gboolean(s->incognito),
                                        nullptr));
  }
  if (related && s->user_agent)
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), s->user_agent->c_str());
  if (s->scripts_open_windows)
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view),
                                                                  TRUE);

  // A private window's data store is its own and ephemeral; it takes the proxy as well.
  if (s->proxy_url) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(s->proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_view_get_website_data_manager(view), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  w->window = new_toplevel_window();
  w->webview = view;
  gtk_window_set_title(w->window, s->title.c_str());
  if (!s->tabbing_identifier.empty()) gtk_window_set_role(w->window, s->tabbing_identifier.c_str());
  LogicalSize size = s->inner_size.value_or(LogicalSize{800, 600});
  if (s->features && s->features->size) size = *s->features->size;
  if (s->min_inner_size)
    gtk_widget_set_size_request(GTK_WIDGET(view), int(s->min_inner_size->width),
                                int(s->min_inner_size->height));
  gtk_window_set_resizable(w->window, s->resizable);
  std::optional<LogicalPosition> position = s->position;
  if (s->features && s->features->position) position = s->features->position;
  if (position) gtk_window_move(w->window, int(position->x), int(position->y));
  if (s->always_on_top) {
    gtk_window_set_keep_above(w->window, TRUE);
    w->always_on_top = true;
  }
  if (s->maximized) gtk_window_maximize(w->window);
  if (s->fullscreen) gtk_window_fullscreen(w->window);
  if (s->focused) {
    gtk_window_set_focus_on_map(w->window, *s->focused);
    gtk_window_set_accept_focus(w->window, TRUE);
  }
  if (s->drag_drop_handler) {
    // The shell's own handler takes drags of files and addresses from outside, so a file
    // dropped on the window never replaces the page; a drag that starts in this program (a
    // sortable list, a drop zone the page draws) still reaches the page. With the handler off,
    // the page receives every drop itself.
    connect(view, "drag-motion", on_drag_motion, w);
    connect(view, "drag-drop", on_drag_drop, w);
    connect(view, "drag-leave", on_drag_leave, w);
  }

  if (s->title_bar_style != TitleBarStyle::Visible) install_transparent_css();
  // The content sits in a vertical box whose first child becomes the menu bar, when the
  // application has a menu.
  w->menu_slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(w->menu_slot), GTK_WIDGET(view), TRUE, TRUE, 0);
  apply_title_bar(*w, *s, w->menu_slot);
  // The page's title-bar colour: painted by the header bar, else the window's background.
  if (w->header) {
    connect(w->header, "draw", on_header_draw, w);
  } else {
    w->background = RefPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)),
                                   GTK_STYLE_PROVIDER(w->background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  connect(w->window, "delete-event", on_delete, w);
  connect(w->window, "destroy", on_destroy, w);
  connect(w->window, "window-state-event", on_window_state, w);
  connect(w->window, "focus-in-event", on_focus_change, w);
  connect(w->window, "focus-out-event", on_focus_change, w);
  connect(view, "button-press-event", on_button_press, w);
  connect(view, "load-changed", on_load_changed, w);
  connect(view, "notify::title", on_title_changed, w);
  connect(view, "decide-policy", on_decide_policy, w);
  connect(view, "create", on_create, w);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
  connect(view, "close", on_close_request, w);
  if (related) connect(view, "ready-to-show", on_ready_to_show, w);

  {
    std::lock_guard lock(app->windows_mutex);
    app->windows.push_back(w);
  }
  if (app->context.page_bridge) attach_page_bridge(*app, w);
  install_menu_bar(*app, w);
  // The size is the page's: the menu bar and a client-side title bar come on top of it.
  gtk_window_set_default_size(w->window, int(size.width),
                              int(size.height) + chrome_height(*w));
  WebviewWindow handle(w);
  for (auto& service : app->services) service->on_window_created(handle);

  if (w->theme) (void)handle.set_theme(w->theme);
  trace_first_show(w);

  // The window's children are shown now; the window itself only when it is to be visible.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w->window)));
  if (w->header) gtk_widget_show_all(w->header);
  if (s->visible && !related) {
    gtk_widget_show(GTK_WIDGET(w->window));
  } else if (!related) {
    // The default size now includes what a restored window state gave the window.
    int width = 0, height = 0;
    gtk_window_get_default_size(w->window, &width, &height);
    stage_content(w, width, height, s->maximized, s->fullscreen);
  }
  if (!related) webkit_web_view_load_uri(view, resolve_url(s->url).c_str());
  return handle;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  auto w = bound(data);
  if (!w) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = to_string(webkit_uri_request_get_uri(request));
  NewWindowFeatures features;
  features.opener = w;
  features.source = new_window_source(view, action);
  if (!w->new_window_hook) return nullptr;
  // Taken by the pop-up that the hook builds, if any; never left for a later one.
  w->next_popup_held_for = origin_to_confirm(view, action);
  struct Clear {
    WindowImpl& opener;
    ~Clear() { opener.next_popup_held_for.reset(); }
  } clear{*w};
  try {
    NewWindowResponse response = w->new_window_hook(url, features);
    if (response.kind == NewWindowResponse::Kind::Create && response.window &&
        !response.window->impl()->closed())
      return GTK_WIDGET(response.window->impl()->webview);
    if (response.kind == NewWindowResponse::Kind::Allow) {
      auto app = w->app.lock();
      if (!app) return nullptr;
      static unsigned counter = 0;
      auto settings = std::make_shared<Settings>(
          Settings{AppHandle(app), w->label + "/popup-" + std::to_string(++counter),
                   WebviewUrl::external(url)});
      settings->features = features;
      auto built = build_on_main(settings);
      if (built) return GTK_WIDGET(built->impl()->webview);
    }
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

Result<WebviewWindow> WebviewWindowBuilder::build() {
  auto settings = settings_;
  return main_thread::call([settings] { return build_on_main(settings); });
}

}  // namespace shell
