// The window's signal handlers. Each one is a noexcept trampoline bound to the window through a
// weak reference: a signal that arrives after the window's state is gone does nothing, and no C++
// exception crosses into GTK.
#include "shell/window/window_signals.hpp"

#include <cstdio>

#include "shell/app_impl.hpp"
#include "shell/core/guard.hpp"
#include "shell/core/text.hpp"
#include "shell/webext/protocol.hpp"
#include "shell/window/header_paint.hpp"
#include "shell/window/request_source.hpp"
#include "shell/window/web_process.hpp"

namespace shell {
namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return FALSE;
  auto app = w->app.lock();
  if (!app || app->exiting) return FALSE;
  WindowEvent event{WindowEventKind::CloseRequested};
  guarded("The window's close request hook", [&] {
    if (app->window_event_hook) app->window_event_hook(WebviewWindow(w), event);
  });
  return event.close_prevented();
}

gboolean on_header_draw(GtkWidget* header, cairo_t* cr, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (w && w->background_color) paint_header_background(header, cr, *w->background_color);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w || w->closed()) return;
  auto app = w->app.lock();
  end_staging(*w);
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
  guarded("Ending a destroyed window", [&] {
    if (app->window_event_hook) app->window_event_hook(WebviewWindow(w), event);
    bool none_left;
    {
      std::lock_guard lock(app->windows_mutex);
      none_left = app->windows.empty();
    }
    if (none_left) app->request_exit(std::nullopt);
  });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  if (auto w = weak_target<WindowImpl>(data)) {
    w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->always_on_top = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (auto w = weak_target<WindowImpl>(data))
    w->last_press = WindowImpl::Press{event->button, event->x_root, event->y_root, event->time,
                                      g_get_monotonic_time()};
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return FALSE;
  // An attention request ends when the user comes to the window.
  if (event->in && w->window) gtk_window_set_urgency_hint(w->window, FALSE);
  auto app = w->app.lock();
  if (!app || !app->window_event_hook) return FALSE;
  WindowEvent ev{event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  guarded("The window's focus hook", [&] { app->window_event_hook(WebviewWindow(w), ev); });
  return FALSE;
}

void run_page_load_hook(const std::shared_ptr<WindowImpl>& w, const PageLoadPayload& payload) {
  auto app = w->app.lock();
  if (app && app->page_load_hook) {
    guarded("The page load hook", [&] { app->page_load_hook(WebviewWindow(w), payload); });
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) noexcept {
  if (load_event == WEBKIT_LOAD_COMMITTED) {
    if (auto w = weak_target<WindowImpl>(data)) note_page_committed(*w);
    return;
  }
  if (load_event != WEBKIT_LOAD_STARTED && load_event != WEBKIT_LOAD_FINISHED) return;
  auto w = weak_target<WindowImpl>(data);
  if (!w) return;
  PageLoadPayload payload{
      load_event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished,
      to_string(webkit_web_view_get_uri(view))};
  if (payload.event == PageLoadEvent::Finished && payload.url.rfind("about:", 0) != 0)
    trace_startup(*w, StartupStage::LoadFinished);
  run_page_load_hook(w, payload);
  // After the hook, which may already have asked for the window to be shown.
  if (payload.event == PageLoadEvent::Finished && !w->closed())
    staged_page_finished(w, payload.url);
}

// The web-process extension's report that the main document's load event came with its content
// already painted (webext/load_report.cpp); every other message is the page bridge's.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) noexcept {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != webext::kPageLoadedMessage) return FALSE;
  auto w = weak_target<WindowImpl>(data);
  if (!w || w->closed()) return TRUE;
  PageLoadPayload payload{PageLoadEvent::DocumentLoaded, to_string(webkit_web_view_get_uri(view))};
  if (payload.url.rfind("about:", 0) != 0) trace_startup(*w, StartupStage::DocumentLoaded);
  run_page_load_hook(w, payload);
  return TRUE;
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w || !w->title_hook) return;
  guarded("The title hook",
          [&] { w->title_hook(WebviewWindow(w), to_string(webkit_web_view_get_title(view))); });
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    note_response(*w, response);
    if (auto requester = foreign_top_navigation(*w, response)) {
      std::string url = to_string(
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
      std::fprintf(stderr,
                   "[Vekk] Refused a navigation of the window that a frame of %s began without "
                   "the user: %s\n",
                   text::log_excerpt(*requester).c_str(), text::log_excerpt(url).c_str());
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  note_navigation_action(*w, action);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  note_frame_navigation(*w, view, action);
  if (!w->navigation_hook) return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = to_string(webkit_uri_request_get_uri(request));
  bool allow = true;
  guarded("The navigation hook", [&] { allow = w->navigation_hook(url); });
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
  auto w = weak_target<WindowImpl>(data);
  if (!w || w->closed()) return;
  if (!w->held_for_origin) {
    show_popup(w);
    return;
  }
  // The blank document's origin is its opener's. It is read in a world of its own, where
  // nothing the opener's script put into the document can answer in its place.
  webkit_web_view_evaluate_javascript(view, "self.origin", -1, "vekk-popup-origin", nullptr,
                                      nullptr, on_popup_origin, new_weak(w));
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

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) noexcept {
  if (auto w = weak_target<WindowImpl>(data)) recover_from_web_process_end(*w, reason);
}

void on_close_request(WebKitWebView*, gpointer data) noexcept {
  // window.close() from the page: the same path as the user's close button.
  if (auto w = weak_target<WindowImpl>(data)) (void)WebviewWindow(w).close();
}

// Windows that a page's script opens without the user's activation: one a second at most, and no
// more than this many open at once, for all windows together. Each costs a web view in the
// opener's web process; a site that opens them in a loop would otherwise take all memory.
constexpr gint64 kUnpromptedPopupIntervalUs = G_USEC_PER_SEC;
constexpr std::size_t kUnpromptedPopupsOpen = 20;

// A window counts against the pace once it is made; a request the application refuses does not.
bool unprompted_popup_allowed(AppImpl& app, const std::string& url) {
  std::size_t open = 0;
  {
    std::lock_guard lock(app.windows_mutex);
    for (const auto& other : app.windows)
      if (other->opened_unprompted && !other->closed()) ++open;
  }
  const char* why = nullptr;
  if (open >= kUnpromptedPopupsOpen) {
    why = "too many such windows are open";
  } else if (app.last_unprompted_popup_us != 0 &&
             g_get_monotonic_time() - app.last_unprompted_popup_us < kUnpromptedPopupIntervalUs) {
    why = "another opened less than a second ago";
  }
  if (!why) return true;
  std::fprintf(stderr, "[Vekk] Refused a window that a page opened without the user (%s): %s\n",
               why, text::log_excerpt(url).c_str());
  return false;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  auto w = weak_target<WindowImpl>(data);
  if (!w) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = to_string(webkit_uri_request_get_uri(request));
  NewWindowFeatures features;
  features.opener = w;
  features.source = new_window_source(view, action);
  if (!w->new_window_hook) return nullptr;
  auto app = w->app.lock();
  if (!app) return nullptr;
  // Decided here, before the application's hook, so that no page script can lift it: the
  // engine's own record of the user's activation is what counts.
  const bool unprompted = !features.source.user_activation;
  if (unprompted && !unprompted_popup_allowed(*app, url)) return nullptr;
  auto opened = [&](const std::shared_ptr<WindowImpl>& popup) -> GtkWidget* {
    popup->opened_unprompted = unprompted;
    // The second runs from the moment the window is made: on a busy machine making one can take
    // longer than the pace itself.
    if (unprompted) app->last_unprompted_popup_us = g_get_monotonic_time();
    return GTK_WIDGET(popup->webview);
  };
  // Taken by the pop-up that the hook builds, if any; never left for a later one.
  w->next_popup_held_for = origin_to_confirm(view, action);
  struct Clear {
    WindowImpl& opener;
    ~Clear() { opener.next_popup_held_for.reset(); }
  } clear{*w};
  GtkWidget* created = nullptr;
  guarded("The new window hook", [&] {
    NewWindowResponse response = w->new_window_hook(url, features);
    if (response.kind == NewWindowResponse::Kind::Create && response.window &&
        !response.window->impl()->closed()) {
      created = opened(response.window->impl());
    } else if (response.kind == NewWindowResponse::Kind::Allow) {
      auto built = build_popup(AppHandle(app), w->label, url, features);
      if (built) created = opened(built->impl());
    }
  });
  return created;
}

}  // namespace

void connect_drop_guard(const std::shared_ptr<WindowImpl>& w) {
  // The shell's own handler takes drags of files and addresses from outside, so a file
  // dropped on the window never replaces the page; a drag that starts in this program (a
  // sortable list, a drop zone the page draws) still reaches the page. With the handler off,
  // the page receives every drop itself.
  connect_weak(w->webview, "drag-motion", on_drag_motion, w);
  connect_weak(w->webview, "drag-drop", on_drag_drop, w);
  connect_weak(w->webview, "drag-leave", on_drag_leave, w);
}

void connect_header_paint(const std::shared_ptr<WindowImpl>& w) {
  connect_weak(w->header, "draw", on_header_draw, w);
}

void connect_window_signals(const std::shared_ptr<WindowImpl>& w, bool popup) {
  WebKitWebView* view = w->webview;
  connect_weak(w->window, "delete-event", on_delete, w);
  connect_weak(w->window, "destroy", on_destroy, w);
  connect_weak(w->window, "window-state-event", on_window_state, w);
  connect_weak(w->window, "focus-in-event", on_focus_change, w);
  connect_weak(w->window, "focus-out-event", on_focus_change, w);
  connect_weak(view, "button-press-event", on_button_press, w);
  connect_weak(view, "load-changed", on_load_changed, w);
  // Before the page bridge's handler, which takes every message it is given.
  connect_weak(view, "user-message-received", on_user_message, w);
  connect_weak(view, "notify::title", on_title_changed, w);
  connect_weak(view, "decide-policy", on_decide_policy, w);
  connect_weak(view, "create", on_create, w);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
  connect_weak(view, "close", on_close_request, w);
  connect_weak(view, "web-process-terminated", on_web_process_terminated, w);
  if (popup) connect_weak(view, "ready-to-show", on_ready_to_show, w);
}

}  // namespace shell
