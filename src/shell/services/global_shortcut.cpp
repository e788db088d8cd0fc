#include "shell/services/global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
// Xlib names a type "Status"; the shell's own Status is meant below.
#undef Status

#include "shell/app_impl.hpp"
#include "shell/core/guard.hpp"
#include "shell/main_thread.hpp"

namespace shell::services {

struct GlobalShortcut::State {
  ShortcutHandler handler;
  std::weak_ptr<AppImpl> app;
  struct Grab {
    accelerator::Accelerator shortcut;
    std::string keystring;
    unsigned keycode = 0;
    bool held = false;  // pressed and not yet released: further presses are the key's repeat
  };
  std::vector<std::unique_ptr<Grab>> grabs;
  bool filter_installed = false;
};

namespace {

struct Trigger {
  GlobalShortcut::State* state;
  GlobalShortcut::State::Grab* grab;
};

void deliver(GlobalShortcut::State& state, const accelerator::Accelerator& shortcut,
             ShortcutState what) {
  auto app = state.app.lock();
  if (!app || !state.handler) return;
  AppHandle handle(app);
  guarded("The global shortcut's handler", [&] { state.handler(handle, shortcut, what); });
}

void on_key(const char*, void* data) noexcept {
  auto* trigger = static_cast<Trigger*>(data);
  auto* grab = trigger->grab;
  if (grab->held) return;  // the X server's auto-repeat of a key still held down
  grab->held = true;
  deliver(*trigger->state, grab->shortcut, ShortcutState::Pressed);
}

void free_trigger(void* data) noexcept { delete static_cast<Trigger*>(data); }

// Keybinder reports presses only; the release of a grabbed key comes to the root window too.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) noexcept {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* state = static_cast<GlobalShortcut::State*>(data);
  for (auto& grab : state->grabs) {
    if (grab->keycode != event->xkey.keycode || !grab->held) continue;
    grab->held = false;
    deliver(*state, grab->shortcut, ShortcutState::Released);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

GlobalShortcut::GlobalShortcut(ShortcutHandler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

GlobalShortcut::~GlobalShortcut() {
  if (state_->filter_installed)
    if (GdkWindow* root = gdk_get_default_root_window())
      gdk_window_remove_filter(root, on_root_event, state_.get());
  for (auto& grab : state_->grabs) keybinder_unbind_all(grab->keystring.c_str());
}

Status GlobalShortcut::initialize(AppHandle& app) {
  state_->app = app.impl();
  return {};
}

Status GlobalShortcut::register_shortcut(const accelerator::Accelerator& shortcut) {
  return main_thread::call([this, &shortcut]() -> Status {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
      return Error(ErrorKind::Unsupported, "global shortcuts need an X11 display");
    static bool initialized = false;
    if (!initialized) {
      keybinder_init();
      // Cooked accelerators translate the key through the keyboard layout and then never match
      // a shortcut with Shift: bind the key as written.
      keybinder_set_use_cooked_accelerators(FALSE);
      initialized = true;
    }
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // Held keys then repeat as presses without releases between them, so a release is real.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(xdisplay, True, &supported);

    auto grab = std::make_unique<State::Grab>();
    grab->shortcut = shortcut;
    grab->keystring = shortcut.gtk_text();
    KeySym keysym = XStringToKeysym(shortcut.key.c_str());
    grab->keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay, keysym);
    if (grab->keycode == 0)
      return Error(ErrorKind::Unsupported, "the keyboard has no key for '" + shortcut.key + "'");
    auto* trigger = new Trigger{state_.get(), grab.get()};
    if (!keybinder_bind_full(grab->keystring.c_str(), on_key, trigger, free_trigger))
      return Error(ErrorKind::AlreadyExists,
                   "the key could not be grabbed (another program may hold it)");
    if (!state_->filter_installed) {
      gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, state_.get());
      state_->filter_installed = true;
    }
    state_->grabs.push_back(std::move(grab));
    return {};
  });
}

}  // namespace shell::services
