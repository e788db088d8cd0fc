#include "app/menu.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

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

// The Help item names the version of the tool the application was built with.
constexpr char kHelpLabel[] = "Built with Vekk V3.17.6";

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

// What a custom item does: on the application alone, or on the window the menu acts on
// (window::target_webview_window); an item whose window is gone does nothing.
using AppAction = void (*)(shell::AppHandle& app);
using WindowAction = void (*)(const shell::AppHandle& app, const shell::WebviewWindow& target);

enum class Id {
  NewWindow,
  ClearCacheRestart,
  PasteAndMatchStyle,
  Find,
  FindNext,
  FindPrevious,
  CopyUrl,
  Reload,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  ToggleDevtools,
  GoBack,
  GoForward,
  GoHome,
  AlwaysOnTop,
  ProjectPage,
};

struct Item {
  Id which;
  std::string_view id;  // what the shell reports when the item is chosen
  std::string_view label;
  std::string_view accelerator;  // empty: none
  AppAction on_app = nullptr;
  WindowAction on_window = nullptr;
  bool enabled = true;
};

// The page scripts' functions are reached through their reserved object rather than by bare
// names, which a site may have declared for itself.
constexpr Item kItems[] = {
    {Id::NewWindow, "new_window", "New Window", "CmdOrCtrl+N",
     [](shell::AppHandle& app) { window::open_additional_window(app); }},
    {Id::ClearCacheRestart, "clear_cache_restart", "Clear Cache & Restart",
     "CmdOrCtrl+Shift+Backspace", nullptr, clear_cache_restart},
    // The engine's own paste of the clipboard's plain text, run from here as a menu's paste is:
    // the page scripts' paste needs a gesture in the page, which a menu item is not.
    {Id::PasteAndMatchStyle, "paste_and_match_style", "Paste and Match Style",
     "CmdOrCtrl+Shift+Option+V", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       (void)target.paste_as_plain_text();
     }},
    {Id::Find, "find", "Find", "CmdOrCtrl+F", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       (void)target.eval("window.__VEKK__?.find?.open()");
     }},
    {Id::FindNext, "find_next", "Find Next", "CmdOrCtrl+G", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       (void)target.eval("window.__VEKK__?.find?.next()");
     }},
    {Id::FindPrevious, "find_previous", "Find Previous", "CmdOrCtrl+Shift+G", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       (void)target.eval("window.__VEKK__?.find?.previous()");
     }},
    {Id::CopyUrl, "copy_url", "Copy URL", "CmdOrCtrl+L", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) { copy_url(target); }},
    {Id::Reload, "reload", "Reload", "CmdOrCtrl+R", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       window::reload_webview(target);
     }},
    {Id::ZoomIn, "zoom_in", "Zoom In", "CmdOrCtrl+=", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       zoom(target, "zoomIn", "", 1);
     }},
    {Id::ZoomOut, "zoom_out", "Zoom Out", "CmdOrCtrl+-", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       zoom(target, "zoomOut", "", -1);
     }},
    {Id::ZoomReset, "zoom_reset", "Actual Size", "CmdOrCtrl+0", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       zoom(target, "setZoom", "'100%'", 0);
     }},
    // Shown disabled: the developer tools are not part of the product.
    {Id::ToggleDevtools, "toggle_devtools", "Toggle Developer Tools", "CmdOrCtrl+Option+I", nullptr,
     nullptr, false},
    {Id::GoBack, "go_back", "Back", "CmdOrCtrl+[", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) { window::go_back(target); }},
    {Id::GoForward, "go_forward", "Forward", "CmdOrCtrl+]", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       window::go_forward(target);
     }},
    {Id::GoHome, "go_home", "Go Home", "CmdOrCtrl+Shift+H", nullptr, go_home},
    {Id::AlwaysOnTop, "always_on_top", "Toggle Always on Top", "", nullptr,
     [](const shell::AppHandle&, const shell::WebviewWindow& target) {
       toggle_always_on_top(target);
     }},
    {Id::ProjectPage, "vekk_github_link", kHelpLabel, "",
     [](shell::AppHandle&) { shell::services::open_url(kProjectPage); }},
};

constexpr bool items_in_order() {
  for (std::size_t i = 0; i < std::size(kItems); ++i)
    if (static_cast<std::size_t>(kItems[i].which) != i) return false;
  return true;
}
static_assert(items_in_order(), "kItems lists the items in the order of Id");

MenuItem custom(Id which) {
  const Item& item = kItems[static_cast<std::size_t>(which)];
  return MenuItem::custom(std::string(item.id), std::string(item.label),
                          std::string(item.accelerator), item.enabled);
}

}  // namespace

shell::Status build_app_menu(const shell::AppHandle& app, bool multi_window, bool enable_find) {
  shell::Menu menu;

  shell::Submenu window_menu{"Window",
                             {MenuItem::predefined_item(PredefinedItem::Minimize),
                              MenuItem::predefined_item(PredefinedItem::Maximize),
                              MenuItem::separator(), custom(Id::AlwaysOnTop), MenuItem::separator(),
                              MenuItem::predefined_item(PredefinedItem::CloseWindow)}};

  // Services and Hide Others have no counterpart on this desktop.
  shell::Submenu app_menu{"Vekk",
                          {MenuItem::predefined_item(PredefinedItem::About, "Vekk"),
                           MenuItem::separator(), MenuItem::predefined_item(PredefinedItem::Hide),
                           MenuItem::predefined_item(PredefinedItem::ShowAll),
                           MenuItem::separator(), MenuItem::predefined_item(PredefinedItem::Quit)}};

  shell::Submenu file{"File", {}};
  if (multi_window) {
    file.items.push_back(custom(Id::NewWindow));
    file.items.push_back(MenuItem::separator());
  }
  file.items.push_back(MenuItem::predefined_item(PredefinedItem::CloseWindow));
  file.items.push_back(MenuItem::separator());
  file.items.push_back(custom(Id::ClearCacheRestart));

  shell::Submenu edit{
      "Edit",
      {MenuItem::predefined_item(PredefinedItem::Undo),
       MenuItem::predefined_item(PredefinedItem::Redo), MenuItem::separator(),
       MenuItem::predefined_item(PredefinedItem::Cut),
       MenuItem::predefined_item(PredefinedItem::Copy),
       MenuItem::predefined_item(PredefinedItem::Paste), custom(Id::PasteAndMatchStyle),
       MenuItem::predefined_item(PredefinedItem::SelectAll), MenuItem::separator()}};
  if (enable_find) {
    edit.items.push_back(custom(Id::Find));
    edit.items.push_back(custom(Id::FindNext));
    edit.items.push_back(custom(Id::FindPrevious));
    edit.items.push_back(MenuItem::separator());
  }
  edit.items.push_back(custom(Id::CopyUrl));

  shell::Submenu view{"View",
                      {custom(Id::Reload), MenuItem::separator(), custom(Id::ZoomIn),
                       custom(Id::ZoomOut), custom(Id::ZoomReset), MenuItem::separator(),
                       MenuItem::predefined_item(PredefinedItem::ToggleFullScreen),
                       MenuItem::separator(), custom(Id::ToggleDevtools)}};

  shell::Submenu navigation{"Navigation",
                            {custom(Id::GoBack), custom(Id::GoForward), custom(Id::GoHome)}};

  shell::Submenu help{"Help", {custom(Id::ProjectPage)}};

  menu.submenus = {std::move(app_menu),   std::move(file),        std::move(edit), std::move(view),
                   std::move(navigation), std::move(window_menu), std::move(help)};
  return shell::set_app_menu(app, std::move(menu));
}

void menu_event_handler(shell::AppHandle& app, const std::string& id) {
  auto item = std::find_if(std::begin(kItems), std::end(kItems),
                           [&id](const Item& candidate) { return candidate.id == id; });
  if (item == std::end(kItems)) return;
  if (item->on_app) return item->on_app(app);
  if (!item->on_window) return;
  if (auto target = window::target_webview_window(app)) item->on_window(app, *target);
}

}  // namespace app::menu
