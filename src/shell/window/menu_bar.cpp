// The menu bar of every window, built from the application's description. Each window gets its
// own GtkMenuBar and accelerator group; an item acts on the window it belongs to, which is the
// window the user clicked in or typed into.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iterator>

#include "shell/app_impl.hpp"
#include "shell/core/accelerator.hpp"
#include "shell/core/guard.hpp"
#include "shell/main_thread.hpp"
#include "shell/menu.hpp"

namespace shell {

MenuItem MenuItem::custom(std::string id, std::string label, std::string accelerator,
                          bool enabled) {
  MenuItem item;
  item.kind = Kind::Custom;
  item.id = std::move(id);
  item.label = std::move(label);
  item.accelerator = std::move(accelerator);
  item.enabled = enabled;
  return item;
}

MenuItem MenuItem::predefined_item(PredefinedItem which, std::string label) {
  MenuItem item;
  item.kind = Kind::Predefined;
  item.predefined = which;
  item.label = std::move(label);
  return item;
}

MenuItem MenuItem::separator() { return MenuItem{}; }

namespace {

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

Result<KeyBinding> key_binding(const std::string& text) {
  auto parsed = accelerator::parse(text);
  if (!parsed)
    return Error(ErrorKind::InvalidInput,
                 "invalid accelerator '" + text + "': " + parsed.error().text());
  KeyBinding binding;
  binding.keyval = gdk_keyval_from_name(parsed->key.c_str());
  if (binding.keyval == GDK_KEY_VoidSymbol || binding.keyval == 0)
    return Error(ErrorKind::InvalidInput, "invalid accelerator '" + text + "': no such key");
  int mods = 0;
  if (parsed->modifiers & accelerator::kControl) mods |= GDK_CONTROL_MASK;
  if (parsed->modifiers & accelerator::kShift) mods |= GDK_SHIFT_MASK;
  if (parsed->modifiers & accelerator::kAlt) mods |= GDK_MOD1_MASK;
  if (parsed->modifiers & accelerator::kSuper) mods |= GDK_SUPER_MASK;
  binding.modifiers = GdkModifierType(mods);
  return binding;
}

// What an activated item needs: the window it belongs to, weakly, and what to do.
struct ItemAction {
  std::weak_ptr<WindowImpl> window;
  std::weak_ptr<AppImpl> app;
  MenuItem item;
};

void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

void set_all_visible(AppImpl& app, bool visible) {
  std::vector<std::shared_ptr<WindowImpl>> windows;
  {
    std::lock_guard lock(app.windows_mutex);
    windows = app.windows;
  }
  for (auto& w : windows) {
    if (w->closed()) continue;
    if (visible) {
      gtk_window_deiconify(w->window);
      gtk_widget_show(GTK_WIDGET(w->window));
    } else {
      gtk_widget_hide(GTK_WIDGET(w->window));
    }
  }
}

void show_about(AppImpl& app, GtkWindow* parent) {
  RefPtr<GdkPixbuf> logo;
  if (const auto& icon = app.context.default_window_icon) logo = pixbuf_from_image(*icon);
  gtk_show_about_dialog(parent, "program-name", app.context.product_name.c_str(), "version",
                        app.context.version.c_str(), "logo", logo.get(), nullptr);
}

void run_editing(WindowImpl& w, const char* command) {
  if (w.webview) webkit_web_view_execute_editing_command(w.webview, command);
}

// A standard item: its label and key, and what it does on the window whose menu bar (or key)
// was used.
struct Predefined {
  PredefinedItem which;
  const char* label;
  const char* accelerator;  // empty: none
  void (*run)(AppImpl& app, WindowImpl& w);
};

// The desktop's usual labels and keys, in the order of PredefinedItem. The editing keys reach the
// menu only where the page and the engine leave them undone (Ctrl+C with nothing selected), so
// their items then do nothing more than the key would have done.
constexpr Predefined kPredefined[] = {
    {PredefinedItem::About, "About", "",
     [](AppImpl& app, WindowImpl& w) { show_about(app, w.window); }},
    {PredefinedItem::Hide, "Hide", "",
     [](AppImpl& app, WindowImpl&) { set_all_visible(app, false); }},
    {PredefinedItem::ShowAll, "Show All", "",
     [](AppImpl& app, WindowImpl&) { set_all_visible(app, true); }},
    {PredefinedItem::Quit, "Quit", "Ctrl+Q",
     [](AppImpl& app, WindowImpl&) { AppHandle(app.self.lock()).exit(0); }},
    {PredefinedItem::CloseWindow, "Close Window", "Ctrl+W",
     [](AppImpl& app, WindowImpl& w) {
       if (auto self = app.find_window(w.label)) (void)WebviewWindow(self).close();
     }},
    {PredefinedItem::Undo, "Undo", "Ctrl+Z",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_UNDO); }},
    {PredefinedItem::Redo, "Redo", "Ctrl+Shift+Z",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_REDO); }},
    {PredefinedItem::Cut, "Cut", "Ctrl+X",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_CUT); }},
    {PredefinedItem::Copy, "Copy", "Ctrl+C",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_COPY); }},
    {PredefinedItem::Paste, "Paste", "Ctrl+V",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_PASTE); }},
    {PredefinedItem::SelectAll, "Select All", "Ctrl+A",
     [](AppImpl&, WindowImpl& w) { run_editing(w, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
    {PredefinedItem::ToggleFullScreen, "Toggle Full Screen", "F11",
     [](AppImpl&, WindowImpl& w) {
       if (w.fullscreen)
         gtk_window_unfullscreen(w.window);
       else
         gtk_window_fullscreen(w.window);
     }},
    {PredefinedItem::Minimize, "Minimize", "",
     [](AppImpl&, WindowImpl& w) { gtk_window_iconify(w.window); }},
    {PredefinedItem::Maximize, "Maximize", "",
     [](AppImpl&, WindowImpl& w) {
       if (w.maximized)
         gtk_window_unmaximize(w.window);
       else
         gtk_window_maximize(w.window);
     }},
};

constexpr bool predefined_in_order() {
  for (std::size_t i = 0; i < std::size(kPredefined); ++i)
    if (static_cast<std::size_t>(kPredefined[i].which) != i) return false;
  return std::size(kPredefined) == static_cast<std::size_t>(PredefinedItem::Maximize) + 1;
}
static_assert(predefined_in_order(), "kPredefined lists every item in the order of PredefinedItem");

const Predefined& predefined(PredefinedItem which) {
  return kPredefined[static_cast<std::size_t>(which)];
}

// GTK lets only a shown menu bar's keys act; a full-screen window hides its bar, and its keys
// (leaving full screen among them) must still work.
gboolean on_can_activate_accel(GtkWidget* widget, guint, gpointer) noexcept {
  return gtk_widget_is_sensitive(widget);
}

void on_item_activate(GtkMenuItem*, gpointer data) noexcept {
  auto* action = static_cast<ItemAction*>(data);
  auto app = action->app.lock();
  auto w = action->window.lock();
  if (!app || !w || w->closed()) return;
  guarded("A menu item's action", [&] {
    if (action->item.kind == MenuItem::Kind::Predefined) {
      predefined(action->item.predefined).run(*app, *w);
    } else if (app->menu_handler) {
      // A copy: the handler may replace the menu or the handler itself.
      auto handler = app->menu_handler;
      AppHandle handle(app);
      handler(handle, action->item.id);
    }
  });
}

GtkWidget* build_item(AppImpl& app, const std::shared_ptr<WindowImpl>& w, GtkAccelGroup* group,
                      const MenuItem& item) {
  if (item.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
  std::string label = item.label;
  std::string accel = item.accelerator;
  if (item.kind == MenuItem::Kind::Predefined) {
    const Predefined& defaults = predefined(item.predefined);
    if (label.empty()) label = defaults.label;
    accel = defaults.accelerator;
  }
  GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!accel.empty()) {
    // Checked when the menu was set, so it parses here. The window gives the key to a focused
    // web view first (toplevel_window.cpp).
    if (auto binding = key_binding(accel)) {
      gtk_widget_add_accelerator(widget, "activate", group, binding->keyval, binding->modifiers,
                                 GTK_ACCEL_VISIBLE);
      g_signal_connect(widget, "can-activate-accel", G_CALLBACK(on_can_activate_accel), nullptr);
    }
  }
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                        new ItemAction{w, app.self, item}, free_action, GConnectFlags(0));
  return widget;
}

// A full-screen window shows its page alone; the bar returns when the window leaves full screen.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  auto* bar = static_cast<GtkWidget*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    gtk_widget_set_visible(bar, !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN));
  return FALSE;
}

}  // namespace

void install_menu_bar(AppImpl& app, const std::shared_ptr<WindowImpl>& w) {
  if (!app.menu || w->closed() || !w->menu_slot) return;
  if (w->menu_bar) gtk_widget_destroy(std::exchange(w->menu_bar, nullptr));
  if (!w->accel_group) {
    auto group = RefPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(w->window, group.get());
    w->accel_group = group.get();  // the window holds it
  }
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : app.menu->submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    gtk_widget_set_sensitive(top, submenu.enabled);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), w->accel_group);
    for (const auto& item : submenu.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(app, w, w->accel_group, item));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_box_pack_start(GTK_BOX(w->menu_slot), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(w->menu_slot), bar, 0);
  gtk_widget_show_all(bar);
  if (w->fullscreen) gtk_widget_hide(bar);
  g_signal_connect_object(w->window, "window-state-event", G_CALLBACK(on_window_state), bar,
                          GConnectFlags(0));
  w->menu_bar = bar;
}

Status set_app_menu(const AppHandle& app, Menu menu) {
  // Every accelerator must parse before anything changes.
  for (const auto& submenu : menu.submenus)
    for (const auto& item : submenu.items)
      if (item.kind != MenuItem::Kind::Separator && !item.accelerator.empty())
        if (auto binding = main_thread::call([&] { return key_binding(item.accelerator); });
            !binding)
          return std::move(binding).error();
  auto impl = app.impl();
  auto shared = std::make_shared<Menu>(std::move(menu));
  return main_thread::call([impl, shared]() -> Status {
    impl->menu = shared;
    std::vector<std::shared_ptr<WindowImpl>> windows;
    {
      std::lock_guard lock(impl->windows_mutex);
      windows = impl->windows;
    }
    for (auto& w : windows) install_menu_bar(*impl, w);
    return {};
  });
}

void on_menu_event(const AppHandle& app, MenuEventHandler handler) {
  auto impl = app.impl();
  (void)main_thread::call([impl, &handler]() -> Status {
    impl->menu_handler = std::move(handler);
    return {};
  });
}

}  // namespace shell
