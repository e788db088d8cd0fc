// The application menu: a menu bar at the top of every window, built from a description the
// application gives once. Custom items report their id to the application's menu handler;
// predefined items do their desktop action in the shell. No GTK type appears here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.hpp"

namespace shell {

class AppHandle;

// Standard items whose action the shell performs itself, on the window whose menu bar (or key)
// was used.
enum class PredefinedItem {
  About,        // the about dialog: product name, version and icon of the context
  Hide,         // hides every window
  ShowAll,      // shows every window
  Quit,         // exits with status 0 through the shell's exit
  CloseWindow,  // a close request, as the title bar's close button sends
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,         // the web view's editing commands
  ToggleFullScreen,  // on the window
  Minimize,
  Maximize,  // maximizes, or restores a maximized window
};

struct MenuItem {
  enum class Kind { Custom, Predefined, Separator };
  Kind kind = Kind::Separator;
  std::string id;     // custom items
  std::string label;  // empty: the predefined item's own label
  bool enabled = true;
  // The shared accelerator syntax ("CmdOrCtrl+Shift+H"); empty: none. Predefined items take the
  // shell's. An item's key acts when the window's web view, which sees every key first, leaves
  // the key unhandled: a key the page cancels or the engine acts on never reaches the menu.
  std::string accelerator;
  PredefinedItem predefined = PredefinedItem::About;

  static MenuItem custom(std::string id, std::string label, std::string accelerator = {},
                         bool enabled = true);
  static MenuItem predefined_item(PredefinedItem which, std::string label = {});
  static MenuItem separator();
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
  bool enabled = true;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// Called on the main thread with the id of a clicked custom item.
using MenuEventHandler = std::function<void(AppHandle&, const std::string& id)>;

// Checks the description (accelerators, ids) and makes it the menu bar of every window, open or
// still to come.
Status set_app_menu(const AppHandle& app, Menu menu);
void on_menu_event(const AppHandle& app, MenuEventHandler handler);

}  // namespace shell
