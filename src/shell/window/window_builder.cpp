// Building a window: the settings a builder collects, and the construction on the main thread,
// step by step: the window's state, its page scripts and web view, the toplevel around them, the
// content and its title bar, the signal handlers, the window's place in the application, and its
// first show or staging.
#include "shell/window/window_builder.hpp"

#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "shell/app_impl.hpp"
#include "shell/core/text.hpp"
#include "shell/main_thread.hpp"
#include "shell/webext/protocol.hpp"
#include "shell/window/gestures.hpp"
#include "shell/window/window_signals.hpp"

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
  bool back_forward_gestures = false;
  struct Script {
    std::string source;
    bool main_frame_only;
    ScriptCompile compile;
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
    : settings_(
          std::make_shared<Settings>(Settings{std::move(app), std::move(label), std::move(url)})) {}

#define SETTER(name, type, field)                                \
  WebviewWindowBuilder& WebviewWindowBuilder::name(type value) { \
    settings_->field = std::move(value);                         \
    return *this;                                                \
  }
// Titles go to the window system as window_title() leaves them, like every later one.
WebviewWindowBuilder& WebviewWindowBuilder::title(std::string value) {
  settings_->title = text::window_title(value);
  return *this;
}
SETTER(visible, bool, visible)
SETTER(user_agent, std::string, user_agent)
SETTER(resizable, bool, resizable)
SETTER(maximized, bool, maximized)
SETTER(always_on_top, bool, always_on_top)
SETTER(incognito, bool, incognito)
SETTER(fullscreen, bool, fullscreen)
SETTER(focused, bool, focused)
SETTER(scripts_open_windows, bool, scripts_open_windows)
SETTER(back_forward_gestures, bool, back_forward_gestures)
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

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script,
                                                                  ScriptCompile compile) {
  settings_->scripts.push_back({std::move(script), false, compile});
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script_for_main_only(
    std::string script, ScriptCompile compile) {
  settings_->scripts.push_back({std::move(script), true, compile});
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
  if (colon != std::string_view::npos && colon > 0 &&
      (slash == std::string_view::npos || colon < slash))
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
      provider.get(),
      "headerbar.vekk-transparent { background: transparent; box-shadow: none; border: none; }", -1,
      nullptr);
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

// A window of the same label must not exist yet, and a pop-up's opener must still be open.
Status check_buildable(AppImpl& app, const Settings& s) {
  if (app.find_window(s.label))
    return Error(ErrorKind::AlreadyExists, "a webview with label `" + s.label + "` already exists");
  if (s.features && s.features->opener && s.features->opener->closed())
    return Error(ErrorKind::NotFound, "the window that opened this one has closed");
  return {};
}

// The window's state with the hooks it calls, before any widget exists. A pop-up takes the
// origin its opener's request left to be confirmed.
std::shared_ptr<WindowImpl> new_window_state(const std::shared_ptr<AppImpl>& app, Settings& s) {
  auto w = std::make_shared<WindowImpl>();
  w->label = s.label;
  w->app = app;
  w->new_window_hook = s.new_window_hook;
  w->navigation_hook = s.navigation_hook;
  w->download_hook = s.download_hook;
  w->title_hook = s.title_hook;
  w->theme = s.theme;
  if (s.features && s.features->opener) {
    w->held_for_origin = std::exchange(s.features->opener->next_popup_held_for, std::nullopt);
  }
  return w;
}

// Page scripts, at document start, in the order given.
RefPtr<WebKitUserContentManager> new_content_manager(const Settings& s) {
  auto content = RefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& script : s.scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  return content;
}

// The page scripts that may be compiled ahead go to the web process right after the first load
// is asked, so that it compiles them while it waits for the page (see webext/scripts_ahead.cpp).
void send_scripts_ahead(WebKitWebView* view, const Settings& s) {
  GVariantBuilder texts;
  g_variant_builder_init(&texts, G_VARIANT_TYPE_STRING_ARRAY);
  bool any = false;
  for (const auto& script : s.scripts) {
    // Each text as the engine was given it: compiled code is found again by its exact text
    // (which a message can carry only when it is UTF-8).
    if (script.compile != ScriptCompile::Ahead || script.source.empty() ||
        !g_utf8_validate(script.source.data(), static_cast<gssize>(script.source.size()), nullptr))
      continue;
    g_variant_builder_add(&texts, "s", script.source.c_str());
    any = true;
  }
  if (!any) {
    g_variant_builder_clear(&texts);
    return;
  }
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(webext::kScriptsAheadMessage, g_variant_builder_end(&texts)),
      nullptr, nullptr, nullptr);
}

// The web view with its settings and proxy. `related` is the opener's view of a pop-up, else null.
WebKitWebView* new_web_view(const AppImpl& app, const Settings& s,
                            WebKitUserContentManager* content, WebKitWebView* related) {
  WebKitWebView* view;
  if (related) {
    // A pop-up shares its opener's web process and settings, so window.opener works.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, nullptr));
  } else {
    auto settings = RefPtr<WebKitSettings>::adopt(webkit_settings_new());
    // Page script gets no blanket access to the clipboard: reading it takes a user's gesture
    // (the asynchronous clipboard interface) or a native action such as the menu's paste.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
    // Element fullscreen is the page scripts': they stretch the element over the page and make
    // the window fullscreen through the bridge, so the engine must not do it on its own.
    webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
    if (s.user_agent) webkit_settings_set_user_agent(settings.get(), s.user_agent->c_str());
    if (!s.browser_args.empty()) apply_browser_args(settings.get(), s.browser_args);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                        "user-content-manager", content, "settings", settings.get(),
                                        "is-ephemeral", gboolean(s.incognito), nullptr));
  }
  if (related && s.user_agent)
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), s.user_agent->c_str());
  if (s.scripts_open_windows)
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(view), TRUE);

  // A private window's data store is its own and ephemeral; it takes the proxy as well.
  if (s.proxy_url) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(s.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_view_get_website_data_manager(view), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  return view;
}

// The toplevel window around `view`, with the title, role, limits, position and states the
// settings (or a pop-up's requested features) ask for. Returns the size of the page.
LogicalSize new_toplevel(WindowImpl& w, const Settings& s, WebKitWebView* view) {
  w.window = new_toplevel_window();
  w.webview = view;
  gtk_window_set_title(w.window, s.title.c_str());
  if (!s.tabbing_identifier.empty()) gtk_window_set_role(w.window, s.tabbing_identifier.c_str());
  LogicalSize size = s.inner_size.value_or(LogicalSize{800, 600});
  if (s.features && s.features->size) size = *s.features->size;
  if (s.min_inner_size)
    gtk_widget_set_size_request(GTK_WIDGET(view), int(s.min_inner_size->width),
                                int(s.min_inner_size->height));
  gtk_window_set_resizable(w.window, s.resizable);
  std::optional<LogicalPosition> position = s.position;
  if (s.features && s.features->position) position = s.features->position;
  if (position) gtk_window_move(w.window, int(position->x), int(position->y));
  if (s.always_on_top) {
    gtk_window_set_keep_above(w.window, TRUE);
    w.always_on_top = true;
  }
  if (s.maximized) gtk_window_maximize(w.window);
  if (s.fullscreen) gtk_window_fullscreen(w.window);
  if (s.focused) {
    gtk_window_set_focus_on_map(w.window, *s.focused);
    gtk_window_set_accept_focus(w.window, TRUE);
  }
  return size;
}

// The window's content: the web view in a box that takes the menu bar, under the title bar the
// settings choose, and what paints the page's title-bar colour.
void assemble_content(const std::shared_ptr<WindowImpl>& w, const Settings& s) {
  if (s.title_bar_style != TitleBarStyle::Visible) install_transparent_css();
  // The content sits in a vertical box whose first child becomes the menu bar, when the
  // application has a menu.
  w->menu_slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(w->menu_slot), GTK_WIDGET(w->webview), TRUE, TRUE, 0);
  apply_title_bar(*w, s, w->menu_slot);
  // The page's title-bar colour: painted by the header bar, else the window's background.
  if (w->header) {
    connect_header_paint(w);
  } else {
    w->background = RefPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)),
                                   GTK_STYLE_PROVIDER(w->background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

// The window joins the application: its list of windows, the page bridge and the theme, which
// its page needs from its first load on.
void join_application(AppImpl& app, const std::shared_ptr<WindowImpl>& w) {
  {
    std::lock_guard lock(app.windows_mutex);
    app.windows.push_back(w);
  }
  if (app.context.page_bridge) bridge::attach_page_bridge(app, w);
  if (w->theme) (void)WebviewWindow(w).set_theme(w->theme);
}

// What only the window needs before it is shown: the menu bar and the services. The default size
// is set once the menu bar is in.
WebviewWindow complete_window(AppImpl& app, const std::shared_ptr<WindowImpl>& w,
                              LogicalSize size) {
  install_menu_bar(app, w);
  // The size is the page's: the menu bar and a client-side title bar come on top of it.
  gtk_window_set_default_size(w->window, int(size.width), int(size.height) + chrome_height(*w));
  WebviewWindow handle(w);
  for (auto& service : app.services) service->on_window_created(handle);
  trace_first_show(w);
  return handle;
}

// The window's children are shown now; the window itself only when it is to be visible, else its
// content is staged off screen. A pop-up is shown by its own signal, once the engine is ready.
void show_or_stage(const std::shared_ptr<WindowImpl>& w, const Settings& s, bool popup) {
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w->window)));
  if (w->header) gtk_widget_show_all(w->header);
  if (s.visible && !popup) {
    gtk_widget_show(GTK_WIDGET(w->window));
  } else if (!popup) {
    // The default size now includes what a restored window state gave the window.
    int width = 0, height = 0;
    gtk_window_get_default_size(w->window, &width, &height);
    stage_content(w, width, height, s.maximized, s.fullscreen);
  }
}

Result<WebviewWindow> build_on_main(const std::shared_ptr<Settings>& s) {
  auto app = s->app.impl();
  if (auto status = check_buildable(*app, *s); !status) return std::move(status).error();

  auto w = new_window_state(app, *s);
  auto content = new_content_manager(*s);
  WebKitWebView* related =
      s->features && s->features->opener ? s->features->opener->webview : nullptr;
  WebKitWebView* view = new_web_view(*app, *s, content.get(), related);
  LogicalSize size = new_toplevel(*w, *s, view);
  if (s->drag_drop_handler) connect_drop_guard(w);
  assemble_content(w, *s);
  connect_window_signals(w, related != nullptr);
  if (s->back_forward_gestures) enable_back_forward_gestures(view);

  join_application(*app, w);
  // The first load starts the engine's web process, which takes far longer to come up than the
  // rest of the build: asked as soon as the web view has its page scripts, bridge and signal
  // handlers, it starts while this thread builds the menu bar, sizes, realizes and stages the
  // window (the toolkit's first style and font look-ups among them). Nothing of the load reaches
  // the window before the main loop runs again.
  if (!related) {
    trace_startup(*w, StartupStage::LoadAsked);
    webkit_web_view_load_uri(view, resolve_url(s->url).c_str());
    send_scripts_ahead(view, *s);
  }
  WebviewWindow handle = complete_window(*app, w, size);
  show_or_stage(w, *s, related != nullptr);
  return handle;
}

}  // namespace

Result<WebviewWindow> build_popup(AppHandle app, const std::string& opener_label,
                                  const std::string& url, NewWindowFeatures features) {
  static unsigned counter = 0;
  auto settings = std::make_shared<Settings>(
      Settings{std::move(app), opener_label + "/popup-" + std::to_string(++counter),
               WebviewUrl::external(url)});
  settings->features = std::move(features);
  return build_on_main(settings);
}

Result<WebviewWindow> WebviewWindowBuilder::build() {
  auto settings = settings_;
  return main_thread::call([settings] { return build_on_main(settings); });
}

}  // namespace shell
