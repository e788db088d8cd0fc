#include "app/window_hooks.hpp"

#include <cstdio>
#include <memory>

#include "app/window.hpp"
#include "app/window_helpers.hpp"
#include "desktop/tabbing.hpp"
#include "shell/core/text.hpp"
#include "shell/core/url.hpp"

namespace app::window {

bool is_blank_popup_url(std::string_view url) {
  auto parsed = shell::url::Url::parse(url);
  return parsed && parsed->scheme() == "about" && parsed->path() == "blank";
}

std::string popup_title(std::string_view url) {
  auto parsed = shell::url::Url::parse(url);
  if (parsed && parsed->has_host()) return parsed->host();
  return std::string(url);
}

shell::NewWindowHook new_window_handler(const shell::AppHandle& app,
                                        const config::VekkConfig& app_config,
                                        const shell::ShellConfig& shell_config, bool new_window) {
  // The window keeps this hook, and the application keeps its windows: holding the application
  // weakly keeps the two from owning each other.
  std::weak_ptr<shell::AppImpl> weak_app = app.impl();
  auto app_copy = std::make_shared<const config::VekkConfig>(app_config);
  auto shell_copy = std::make_shared<const shell::ShellConfig>(shell_config);
  return
      [weak_app, app_copy, shell_copy, new_window](
          const std::string& url, shell::NewWindowFeatures features) -> shell::NewWindowResponse {
        if (!new_window && !is_blank_popup_url(url)) return shell::NewWindowResponse::deny();
        // Every origin but the page's own is a guest (an advertisement, a widget): it opens a
        // window only inside the user's activation, as a browser's pop-up blocker would have it.
        if (!features.source.user_activation && features.source.foreign) {
          std::fprintf(stderr,
                       "[Vekk] Refused a window that a frame of another site opened without the "
                       "user: %s\n",
                       shell::text::log_excerpt(url).c_str());
          return shell::NewWindowResponse::deny();
        }
        auto impl = weak_app.lock();
        if (!impl) return shell::NewWindowResponse::deny();
        shell::AppHandle handle(impl);
        auto state = handle.try_state<config::MultiWindowState>();
        if (!state) return shell::NewWindowResponse::deny();
        std::string label = next_window_label(*state);
        WindowBuildRequest request{shell::WebviewUrl::external(url), std::move(features),
                                   std::move(label), true};
        auto built = build_window(handle, *app_copy, *shell_copy, std::move(request));
        if (!built) {
          std::fprintf(stderr, "[Vekk] Failed to open requested window: %s\n",
                       built.error().text().c_str());
          return shell::NewWindowResponse::deny();
        }
        (void)built->set_title(popup_title(url));
        (void)built->set_focus();
        return shell::NewWindowResponse::create(*built);
      };
}

bool navigation_handler(const std::string&) { return true; }

void title_changed_handler(const shell::WebviewWindow& window, const std::string& title) {
  // The window shows the title without controls and direction overrides (set_title drops them),
  // so a title made only of those is as blank as one of spaces.
  if (shell::text::trim_unicode_space(shell::text::window_title(title)).empty()) return;
  if (auto status = window.set_title(title); !status)
    std::fprintf(stderr, "[Vekk] Failed to update the macOS tab title: %s\n",
                 status.error().text().c_str());
}

void install_new_tab_action(const shell::AppHandle& app, shell::WebviewWindow window) {
  // The window keeps the action, and the application keeps its windows: the action holds the
  // application weakly.
  std::weak_ptr<shell::AppImpl> weak_app = app.impl();
  auto action = [weak_app] {
    if (auto impl = weak_app.lock()) open_additional_window(shell::AppHandle(std::move(impl)));
  };
  auto status = window.with_webview([action](shell::NativeHandles native) {
    if (desktop::install_new_tab_accelerator(native, action) == desktop::NewTabInstall::Failed)
      std::fprintf(stderr, "[Vekk] Failed to install the tab bar + button action.\n");
  });
  if (!status)
    std::fprintf(stderr, "[Vekk] Failed to access the macOS window for its tab bar: %s\n",
                 status.error().text().c_str());
}

}  // namespace app::window
