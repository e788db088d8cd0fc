// The toplevel window of every web view.
//
// Keys: GTK's window activates its accelerators before the focus widget sees a key, so a bound
// menu key would be taken from the page (a site's editor would never see its Ctrl+I). For a web
// view with the focus this window reverses the order. The key goes to the web view first, which
// hands it to the web process and consumes it; when the page, in whichever frame has the focus,
// leaves a key press unhandled, the engine delivers the same event to the window once more, and
// only then do the menu's accelerators get their turn. A key the page cancelled, or one the
// engine acted on (an editing key in a text field), therefore never reaches the menu. A web view
// whose web process has ended would never answer, so its keys go to the menu at once.
//
// Focus: a window can come up while a modal dialog of its own is already up, as when the main
// window, hidden while its first page loads, is revealed by its start-up timer while a sign-in
// dialog of that page asks. Such a window is mapped behind its dialog without taking the focus,
// so what the user is typing goes on into the dialog.
//
// Name: window lists, task bars and window switchers name a window by its title, and one with an
// empty title shows up as an unnamed window. Such a window gives the window system the
// application's name instead, while its own title (and a header bar showing it) stays empty.
// Screen readers read the window's accessible name, which follows the title the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_impl.hpp"
#include "shell/window/web_process.hpp"

namespace shell {
namespace {

struct ShellWindow {
  GtkWindow parent;
};

struct ShellWindowClass {
  GtkWindowClass parent_class;
};

GType shell_window_get_type();

G_DEFINE_TYPE(ShellWindow, shell_window, GTK_TYPE_WINDOW)

gboolean shell_window_key_press(GtkWidget* widget, GdkEventKey* event) noexcept {
  GtkWindow* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus) || web_process_gone(focus))
    return GTK_WIDGET_CLASS(shell_window_parent_class)->key_press_event(widget, event);
  // The first delivery: the web view takes the key for the page. The engine's second delivery of
  // a key the page left unhandled passes the web view by and goes on here. GtkWindow's own
  // handler must not run after this: it would give the key to the web view again, which would
  // send it to the page a second time.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // What GtkWindow's handler does last: its key bindings (focus movement and the like).
  auto* bin_class = GTK_WIDGET_CLASS(g_type_class_peek_parent(shell_window_parent_class));
  return bin_class->key_press_event(widget, event);
}

// GTK hands the title to the window system when the window is realized and whenever it changes.
void name_if_untitled(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  const char* name = g_get_application_name();
  bool titled = title && *title;
  if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window)))
    atk_object_set_name(accessible, titled ? title : name ? name : "");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || titled || !name || !*name) return;
  gdk_window_set_title(gdk_window, name);
}

void shell_window_realize(GtkWidget* widget) noexcept {
  GTK_WIDGET_CLASS(shell_window_parent_class)->realize(widget);
  name_if_untitled(GTK_WINDOW(widget));
}

bool has_modal_dialog(GtkWindow* window) {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = toplevels; item && !found; item = item->next) {
    auto* other = GTK_WINDOW(item->data);
    found = gtk_window_get_transient_for(other) == window && gtk_window_get_modal(other) &&
            gtk_widget_get_visible(GTK_WIDGET(other));
  }
  g_list_free(toplevels);
  return found;
}

void shell_window_map(GtkWidget* widget) noexcept {
  GtkWindow* window = GTK_WINDOW(widget);
  if (!has_modal_dialog(window)) {
    GTK_WIDGET_CLASS(shell_window_parent_class)->map(widget);
    return;
  }
  // The toolkit tells the window manager at the map whether the window wants the focus; the
  // window's own setting holds again for its later maps.
  gboolean focus_on_map = gtk_window_get_focus_on_map(window);
  gtk_window_set_focus_on_map(window, FALSE);
  GTK_WIDGET_CLASS(shell_window_parent_class)->map(widget);
  gtk_window_set_focus_on_map(window, focus_on_map);
}

void on_title_changed(GObject* window, GParamSpec*, gpointer) noexcept {
  name_if_untitled(GTK_WINDOW(window));
}

void shell_window_class_init(ShellWindowClass* klass) {
  GTK_WIDGET_CLASS(klass)->key_press_event = shell_window_key_press;
  GTK_WIDGET_CLASS(klass)->realize = shell_window_realize;
  GTK_WIDGET_CLASS(klass)->map = shell_window_map;
}

void shell_window_init(ShellWindow* self) {
  g_signal_connect(self, "notify::title", G_CALLBACK(on_title_changed), nullptr);
}

}  // namespace

GtkWindow* new_toplevel_window() {
  return GTK_WINDOW(g_object_new(shell_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

}  // namespace shell
