#include "app/menu.hpp"

#include <algorithm>
#include <cmath>

#include "app/config.hpp"
#include "app/window.hpp"
#include "app/window_helpers.hpp"
#include "shell/clipboard.hpp"
#include "shell/core/url.hpp"
#include "shell/menu.hpp"
#include "shell/services/opener.hpp"

namespace app::menu {
namespace {

using shell::MenuItem;
using shell::PredefinedItem;

constexpr char kGeneratorVersion[] = "3.17.6";

void go_home(const shell::AppHandle& app, const shell::WebviewWindow& target) {
  auto state = app.try_state<config::MultiWindowState>();
  if (state && !state->app_config.windows.empty()) {
    const auto& first = state->app_config.windows.front();
    std::optional<std::string> text;
    if (first.url_type == "web")
      text = first.url;
    else if (first.url_type == "local")
      text = "shell://localhost/" + first.url;
    // The configured address is loaded as written, once it parses: the parser's form would
    // decode and re-encode its escapes.
    if (text && shell::url::Url::parse(*text)) {
      (void)target.navigate(shell::url::strip_input(*text));
      return;
    }
  }
  // The configuration as the page scripts captured it at document start: a site's own global
  // named vekkConfig cannot send the window elsewhere.
  (void)target.eval("window.location.href = (window.__VEKK__?.config ?? window.vekkConfig).url");
}

// The page's zoom functions keep the choice for the page's origin. A page without an origin of
// its own (the engine's error page) can neither store a zoom nor reach the native side, so the
// web view is zoomed directly there: `step` tenths up or down, or back to 100% when it is 0.
// The page's function is reached through the page scripts' reserved object, never by a bare
// name that a site may have declared for itself.
void zoom(const shell::WebviewWindow& target, const std::string& function,
          const std::string& argument, int step) {
  std::string script = "(window.origin !== 'null' && typeof window.__VEKK__?." + function +
                       " === 'function') ? (window.__VEKK__." + function + "(" + argument +
                       "), 'page') : 'native'";
  target.eval_for_text(script, [target, step](shell::Result<std::string> answer) {
    if (answer && *answer == "page") return;
    double factor = 1.0;
    if (step != 0) {
      auto current = target.zoom();
      if (!current) return;
      factor = std::clamp(std::round(*current * 10 + step) / 10, 0.3, 2.0);
    }
    (void)target.set_zoom(factor);
  });
}

void copy_url(const shell::WebviewWindow& target) {
  auto url = target.url();
  if (!url) return;
  (void)shell::clipboard::set_text(*url);
}

void clear_cache_restart(const shell::AppHandle& app, const shell::WebviewWindow& target) {
  target.clear_all_browsing_data([app](shell::Status status) {
    if (status) app.restart();
  });
}

void toggle_always_on_top(const shell::WebviewWindow& target) {
  auto on_top = target.is_always_on_top();
  (void)target.set_always_on_top(!(on_top.ok() && *on_top));
}

}  // namespace

shell::Status build_app_menu(const shell::AppHandle& app, bool multi_window, bool enable_find) {
  std::string help_label = std::string("Built with Vekk V") + kGeneratorVersion;
  shell::Menu menu;

  shell::Submenu window_menu{
      "Window",
      {MenuItem::predefined_item(PredefinedItem::Minimize),
       MenuItem::predefined_item(PredefinedItem::Maximize), MenuItem::separator(),
       MenuItem::custom("always_on_top", "Toggle Always on Top"), MenuItem::separator(),
       MenuItem::predefined_item(PredefinedItem::CloseWindow)}};

  // Services and Hide Others have no counterpart on this desktop.
  shell::Submenu app_menu{"Vekk",
                          {MenuItem::predefined_item(PredefinedItem::About, "Vekk"),
                           MenuItem::separator(), MenuItem::predefined_item(PredefinedItem::Hide),
                           MenuItem::predefined_item(PredefinedItem::ShowAll),
                           MenuItem::separator(), MenuItem::predefined_item(PredefinedItem::Quit)}};

  shell::Submenu file{"File", {}};
  if (multi_window) {
    file.items.push_back(MenuItem::custom("new_window", "New Window", "CmdOrCtrl+N"));
    file.items.push_back(MenuItem::separator());
  }
  file.items.push_back(MenuItem::predefined_item(PredefinedItem::CloseWindow));
  file.items.push_back(MenuItem::separator());
  file.items.push_back(MenuItem::custom("clear_cache_restart", "Clear Cache & Restart",
                                        "CmdOrCtrl+Shift+Backspace"));

  shell::Submenu edit{
      "Edit",
      {MenuItem::predefined_item(PredefinedItem::Undo),
       MenuItem::predefined_item(PredefinedItem::Redo), MenuItem::separator(),
       MenuItem::predefined_item(PredefinedItem::Cut),
       MenuItem::predefined_item(PredefinedItem::Copy),
       MenuItem::predefined_item(PredefinedItem::Paste),
       MenuItem::custom("paste_and_match_style", "Paste and Match Style",
                        "CmdOrCtrl+Shift+Option+V"),
       MenuItem::predefined_item(PredefinedItem::SelectAll), MenuItem::separator()}};
  if (enable_find) {
    edit.items.push_back(MenuItem::custom("find", "Find", "CmdOrCtrl+F"));
    edit.items.push_back(MenuItem::custom("find_next", "Find Next", "CmdOrCtrl+G"));
    edit.items.push_back(MenuItem::custom("find_previous", "Find Previous", "CmdOrCtrl+Shift+G"));
    edit.items.push_back(MenuItem::separator());
  }
  edit.items.push_back(MenuItem::custom("copy_url", "Copy URL", "CmdOrCtrl+L"));

  shell::Submenu view{
      "View",
      {MenuItem::custom("reload", "Reload", "CmdOrCtrl+R"), MenuItem::separator(),
       MenuItem::custom("zoom_in", "Zoom In", "CmdOrCtrl+="),
       MenuItem::custom("zoom_out", "Zoom Out", "CmdOrCtrl+-"),
       MenuItem::custom("zoom_reset", "Actual Size", "CmdOrCtrl+0"), MenuItem::separator(),
       MenuItem::predefined_item(PredefinedItem::ToggleFullScreen), MenuItem::separator(),
       MenuItem::custom("toggle_devtools", "Toggle Developer Tools", "CmdOrCtrl+Option+I", false)}};

  shell::Submenu navigation{"Navigation",
                            {MenuItem::custom("go_back", "Back", "CmdOrCtrl+["),
                             MenuItem::custom("go_forward", "Forward", "CmdOrCtrl+]"),
                             MenuItem::custom("go_home", "Go Home", "CmdOrCtrl+Shift+H")}};

  shell::Submenu help{"Help", {MenuItem::custom("vekk_github_link", help_label)}};

  menu.submenus = {std::move(app_menu),   std::move(file),        std::move(edit), std::move(view),
                   std::move(navigation), std::move(window_menu), std::move(help)};
  return shell::set_app_menu(app, std::move(menu));
}

void menu_event_handler(shell::AppHandle& app, const std::string& id) {
  if (id == "new_window") {
    window::open_additional_window(app);
    return;
  }
  if (id == "vekk_github_link") {
    shell::services::open_url(kProjectPage);
    return;
  }
  if (id == "toggle_devtools") return;

  auto target = window::target_webview_window(app);
  if (!target) return;
  // The page scripts' functions are reached through their reserved object rather than by bare
  // names, which a site may have declared for itself.
  if (id == "reload")
    window::reload_webview(*target);
  else if (id == "zoom_in")
    zoom(*target, "zoomIn", "", 1);
  else if (id == "zoom_out")
    zoom(*target, "zoomOut", "", -1);
  else if (id == "zoom_reset")
    zoom(*target, "setZoom", "'100%'", 0);
  else if (id == "go_back")
    window::go_back(*target);
  else if (id == "go_forward")
    window::go_forward(*target);
  else if (id == "go_home")
    go_home(app, *target);
  else if (id == "copy_url")
    copy_url(*target);
  // The engine's own paste of the clipboard's plain text, run from here as a menu's paste is:
  // the page scripts' paste needs a gesture in the page, which a menu item is not.
  else if (id == "paste_and_match_style")
    (void)target->paste_as_plain_text();
  else if (id == "find")
    (void)target->eval("window.__VEKK__?.find?.open()");
  else if (id == "find_next")
    (void)target->eval("window.__VEKK__?.find?.next()");
  else if (id == "find_previous")
    (void)target->eval("window.__VEKK__?.find?.previous()");
  else if (id == "clear_cache_restart")
    clear_cache_restart(app, *target);
  else if (id == "always_on_top")
    toggle_always_on_top(*target);
}

}  // namespace app::menu
