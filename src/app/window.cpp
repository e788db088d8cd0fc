/*
 * Builds web view windows from the first window configuration. build_configured_window checks the
 * URL type and passes a request to build_window, which chooses the start address, configures the
 * builder, adds the page scripts in order, attaches the hooks and builds. Steps that need the
 * finished window, the new-tab action and the sign-in handling, are posted to the main thread
 * afterwards. When sign-in handling is needed, the window opens on about:blank and the real page
 * is loaded by that later step.
 */
#include "app/window.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/auth.hpp"
#include "app/download_hook.hpp"
#include "app/last_url.hpp"
#include "app/page_scripts.hpp"
#include "app/window_hooks.hpp"
#include "shell/core/json.hpp"
#include "shell/core/url.hpp"
#include "shell/main_thread.hpp"

namespace app::window {

std::string next_window_label(config::MultiWindowState& state) {
  // fetch_add returns the value before the addition, hence the + 1: a counter holding 0 gives the
  // prefix followed by 1. The atomic step gives concurrent callers different numbers.
  std::uint32_t n = state.window_counter.fetch_add(1) + 1;
  return std::string(kLabelPrefix) + std::to_string(n);
}

std::string page_config_script(const config::WindowConfig& window_config) {
  // The written configuration is inserted as a JavaScript expression, not as a quoted string, so
  // write_window_config must return text that is valid in that place.
  return "window.vekkConfig = " + config::write_window_config(window_config);
}

namespace {

shell::ErrorKind kind_of(const std::error_code& ec) {
  // Comparing with std::errc conditions catches the system's own codes: EACCES and EPERM both
  // become PermissionDenied. A code without a match here, such as a full disk, becomes Io.
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return shell::ErrorKind::PermissionDenied;
  if (ec == std::errc::no_such_file_or_directory) return shell::ErrorKind::NotFound;
  if (ec == std::errc::file_exists) return shell::ErrorKind::AlreadyExists;
  return shell::ErrorKind::Io;
}

// The folder named after the product (or the identifier), created under the user's data
// home; nothing is stored in it by the builder itself.
shell::Status ensure_config_dir(const shell::AppHandle& app, const config::VekkConfig& app_config,
                                const shell::ShellConfig& shell_config) {
  std::string name = app_config.use_shell_identity ? shell_config.identifier
                                                   : shell_config.product_name.value_or("vekk");
  auto base = app.path().data_home_dir();
  if (!base)
    return shell::Error(shell::ErrorKind::NotFound,
                        "Failed to resolve config dir: " + base.error().text());
  std::filesystem::path dir = *base / name;
  std::error_code ec;
  // This overload reports through ec instead of throwing. If the check itself fails it returns
  // false, creation is tried, and the result of create_directories overwrites ec and decides the
  // outcome.
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec)
      return shell::Error(kind_of(ec), "Can't create dir " + dir.string() + ": " + ec.message());
  }
  return {};
}

// Which of the page scripts go into every frame and which only into the main frame, in order.
struct ScriptSlot {
  std::string_view name;
  bool main_frame_only;
};
// These run in subframes as well as in the main frame, and are added in table order before the
// scripts meant for the main frame alone.
constexpr ScriptSlot kAllFrameScripts[] = {
    {"helpers", false}, {"auth", false}, {"subframe_bridge", false}};

// The program's page scripts reach the page (its window) before they do anything else, so they
// may be compiled ahead of the page.
void add_page_script(shell::WebviewWindowBuilder& builder, std::string_view name, bool main_only) {
  auto text = page_scripts::find(name);
  if (!text) return;  // this program carries no such script
  if (main_only) {
    builder.initialization_script_for_main_only(std::move(*text), shell::ScriptCompile::Ahead);
  } else {
    builder.initialization_script(std::move(*text), shell::ScriptCompile::Ahead);
  }
}

}  // namespace

shell::Result<shell::WebviewWindow> build_configured_window(const shell::AppHandle& app,
                                                            const config::VekkConfig& app_config,
                                                            const shell::ShellConfig& shell_config,
                                                            std::string label) {
  if (app_config.windows.empty())
    return shell::Error(shell::ErrorKind::InvalidData,
                        "vekk.json must define at least one window configuration");
  const auto& window_config = app_config.windows.front();
  if (window_config.url_type != "web" && window_config.url_type != "local")
    return shell::Error(shell::ErrorKind::InvalidInput,
                        "url_type must be 'web' or 'local', got '" + window_config.url_type + "'");
  // The last value, false, leaves the window invisible when it is built; showing it is left to the
  // reveal hooks. No popup features are given, so this build can count as a multi-window one.
  WindowBuildRequest request{shell::WebviewUrl::app(window_config.url), std::nullopt,
                             std::move(label), false};
  return build_window(app, app_config, shell_config, std::move(request));
}

shell::Result<shell::WebviewWindow> build_window(const shell::AppHandle& app,
                                                 const config::VekkConfig& app_config,
                                                 const shell::ShellConfig& shell_config,
                                                 WindowBuildRequest request) {
  // A popup is left out even when multi_window is on: it gets no tabbing identifier, no title
  // handler and no new-tab action.
  const bool multi_window_build = !request.popup_features && app_config.multi_window;

  if (auto status = ensure_config_dir(app, app_config, shell_config); !status)
    return std::move(status).error();

  // Tested here too, because callers can reach build_window directly and front() on an empty
  // vector is undefined behaviour.
  if (app_config.windows.empty())
    return shell::Error(shell::ErrorKind::InvalidData,
                        "vekk.json must define at least one window configuration");
  const config::WindowConfig& wc = app_config.windows.front();
  const bool is_main = request.label == kMainLabel;

  std::optional<std::string> restored;
  // Only the window with the main label resumes at the saved address; additional windows and
  // popups start at the address in their request.
  if (is_main && last_url::should_restore_last_url(wc)) restored = last_url::restore_last_url(app);

  std::optional<std::string> sign_in_url;
  if (is_main && wc.url_type == "web" && (app_config.basic_auth || wc.ignore_certificate_errors)) {
    if (restored) {
      sign_in_url = restored;
    } else if (auto parsed = shell::url::Url::parse(wc.url)) {
      sign_in_url = parsed->serialize();
    }
  }

  shell::WebviewUrl start = restored ? shell::WebviewUrl::external(*restored) : request.url;
  if (sign_in_url) start = shell::WebviewUrl::custom_protocol("about:blank");

  shell::WebviewWindowBuilder builder(app, request.label, start);
  builder.title(wc.title.value_or(""))
      .visible(request.visible)
      .user_agent(app_config.user_agent.this_platform())
      .resizable(wc.resizable)
      .maximized(wc.maximize)
      .inner_size(wc.width, wc.height)
      .always_on_top(wc.always_on_top)
      .incognito(wc.incognito)
      .fullscreen(wc.fullscreen);
  // One limit is enough to set both, and the missing one takes the initial size. With min_width
  // 400, min_height 0 and height 800 the minimum is 400 by 800, so the window cannot become lower
  // than it started.
  if (wc.min_width > 0 || wc.min_height > 0)
    builder.min_inner_size(wc.min_width > 0 ? wc.min_width : wc.width,
                           wc.min_height > 0 ? wc.min_height : wc.height);
  if (!wc.enable_drag_drop) builder.disable_drag_drop_handler();
  builder.on_new_window(new_window_handler(app, app_config, shell_config, wc.new_window))
      .scripts_open_windows(true)
      .back_forward_gestures(true);

  // `window.vekkConfig = ...`: it reaches the page first, like the page scripts.
  builder.initialization_script(page_config_script(wc), shell::ScriptCompile::Ahead);
  for (const auto& slot : kAllFrameScripts)
    add_page_script(builder, slot.name, slot.main_frame_only);
  add_page_script(builder, "style_injector", true);
  if (wc.enable_find) add_page_script(builder, "find", true);
  add_page_script(builder, "toast", true);
  add_page_script(builder, "fullscreen", true);
  add_page_script(builder, "events", true);
  add_page_script(builder, "site_styles", true);
  add_page_script(builder, "theme", true);
  // hide_title_bar wins over transparent_title_bar here and in the style choice below, so the
  // colour script is added only when the transparent style is used.
  if (wc.transparent_title_bar && !wc.hide_title_bar)
    add_page_script(builder, "title_bar_color", true);
  // The configuration's own script may do anything before it reaches the page: it is compiled
  // when a page starts.
  builder.initialization_script_for_main_only(app_config.extra_init_script.value_or(""));

  if (wc.enable_wasm)
    builder.additional_browser_args("--enable-features=SharedArrayBuffer --enable-unsafe-webgpu");

  if (wc.hide_title_bar) {
    builder.title_bar_style(shell::TitleBarStyle::Overlay);
  } else if (wc.transparent_title_bar) {
    builder.title_bar_style(shell::TitleBarStyle::Transparent).hidden_title(true);
  } else {
    builder.title_bar_style(shell::TitleBarStyle::Visible);
  }
  // Without dark_mode no theme is requested at all, so the builder's default stands.
  if (wc.dark_mode) builder.theme(shell::Theme::Dark);
  if (multi_window_build) {
    builder.tabbing_identifier(shell_config.identifier);
    builder.on_document_title_changed(title_changed_handler);
  }
  // A proxy address that does not parse is skipped without an error, and the window is built with
  // no proxy set.
  if (!app_config.proxy_url.empty() && shell::url::Url::parse(app_config.proxy_url))
    builder.proxy_url(app_config.proxy_url);

  // The thread check comes before build(), so a refused popup leaves no window behind.
  if (request.popup_features) {
    if (!shell::main_thread::is_current())
      return shell::Error(shell::ErrorKind::Other,
                          "macOS new-window configuration must run on the main thread");
    builder.window_features(*request.popup_features).focused(true);
  }
  // The application handle is captured by value because downloads arrive long after this function
  // has returned; a reference to the parameter would dangle.
  builder.on_download([app](const shell::WebviewWindow& webview, shell::DownloadEvent& event) {
    return download::download_handler(app, webview, event);
  });
  builder.on_navigation(navigation_handler);

  auto built = builder.build();
  if (!built) return built;
  shell::WebviewWindow window = *built;

  if (multi_window_build) {
    // Posted because the caller may be on another thread. The handles are copied, since the task
    // may run after this function has returned.
    shell::main_thread::post([app, window] { install_new_tab_action(app, window); });
  }

  if (sign_in_url) {
    // The sign-in handling loads the real start page once it is attached to the web view, so
    // that the first request already meets it.
    std::string host;
    // The host stays empty if the address does not parse. The sign-in handling is attached even
    // then, as the window would otherwise remain on about:blank.
    if (auto parsed = shell::url::Url::parse(*sign_in_url)) host = parsed->host();
    // basic_auth and ignore are copied into the task, because app_config and wc are references
    // that may be gone when it runs.
    shell::main_thread::post([window, host = std::move(host), url = *sign_in_url,
                              basic_auth = app_config.basic_auth,
                              ignore = wc.ignore_certificate_errors] {
      auth::attach_sign_in(window, host, url, basic_auth, ignore);
    });
  }
  // With sign-in handling pending, the returned window may still show about:blank; callers must
  // not take its current address for the start page.
  return window;
}

}  // namespace app::window
