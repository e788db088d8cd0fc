#include "desktop/tabbing.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "shell/core/guard.hpp"
#include "shell/gobject.hpp"
#include "shell/window/native_view.hpp"

namespace desktop {

namespace {

constexpr const char* kActionKey = "vekk-new-tab-action";

struct TabAction {
  std::function<void()> run;
};

gboolean on_new_tab(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) noexcept {
  auto* action = static_cast<TabAction*>(data);
  shell::guarded("Opening a new tab", [&] {
    if (action->run) action->run();
  });
  return TRUE;
}

void free_action(gpointer data, GClosure*) noexcept { delete static_cast<TabAction*>(data); }

}  // namespace

NewTabInstall install_new_tab_accelerator(shell::NativeHandles native,
                                          std::function<void()> action) {
  GtkWindow* window = shell::native_window(native);
  if (!window) return NewTabInstall::Failed;
  if (g_object_get_data(G_OBJECT(window), kActionKey)) return NewTabInstall::AlreadyPresent;

  // The accelerator group belongs to the window (it keeps the group's last reference), and the
  // closure owns the action, so both go away with the window.
  auto group = shell::RefPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  GClosure* closure =
      g_cclosure_new(G_CALLBACK(on_new_tab), new TabAction{std::move(action)}, free_action);
  gtk_accel_group_connect(group.get(), GDK_KEY_t, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE, closure);
  gtk_window_add_accel_group(window, group.get());
  g_object_set_data(G_OBJECT(window), kActionKey, GINT_TO_POINTER(1));
  return NewTabInstall::Installed;
}

}  // namespace desktop
