// Builds a webview window: one GTK window holding one WebKit web view, with every setting the
// application asks for. `build()` may be called from any thread; it runs on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window/window.hpp"

namespace shell {

// What a web view opens. An application URL is resolved against the application's own asset
// origin (shell://localhost/); an absolute web URL resolves to itself. External and
// custom-protocol URLs are loaded as they are.
struct WebviewUrl {
  enum class Kind { App, External, CustomProtocol };
  Kind kind;
  std::string text;

  static WebviewUrl app(std::string text) { return {Kind::App, std::move(text)}; }
  static WebviewUrl external(std::string text) { return {Kind::External, std::move(text)}; }
  static WebviewUrl custom_protocol(std::string text) {
    return {Kind::CustomProtocol, std::move(text)};
  }
};

// What the engine tells of the document that asked for a new window or began a download:
// whether the request came inside a user's activation (a click or a key), and whether that
// document is of another origin than the page the window shows, or one the engine does not name.
struct RequestSource {
  bool user_activation = false;
  bool foreign = true;
};

// The features a page asked for with window.open(); carries the opener so that the new web view
// is related to it (same web process, window.opener works).
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::shared_ptr<WindowImpl> opener;
  RequestSource source;
};

struct NewWindowResponse {
  enum class Kind { Allow, Create, Deny };
  Kind kind = Kind::Deny;
  std::optional<WebviewWindow> window;  // Create only: the window built with the features

  static NewWindowResponse allow() { return {Kind::Allow, std::nullopt}; }
  static NewWindowResponse deny() { return {Kind::Deny, std::nullopt}; }
  static NewWindowResponse create(WebviewWindow w) { return {Kind::Create, std::move(w)}; }
};

// Called on the main thread when a page opens a new window.
using NewWindowHook =
    std::function<NewWindowResponse(const std::string& url, NewWindowFeatures features)>;
// Called on the main thread before each navigation of the main frame; false cancels it.
using NavigationHook = std::function<bool(const std::string& url)>;
using TitleHook = std::function<void(const WebviewWindow&, const std::string& title)>;

struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind;
  std::string url;
  // Requested: where the file will be written; the hook may change it.
  std::filesystem::path destination;
  // Requested: set by the hook when the destination is a file it made for this download, which
  // the engine then writes over (the engine otherwise refuses a destination that exists).
  bool replace_destination = false;
  // Finished: where the file was written, and whether the download succeeded.
  std::optional<std::filesystem::path> path;
  bool success = false;
  // Requested: who began it.
  RequestSource source;
};
// Requested: returning false cancels the download. Finished: the result is ignored.
using DownloadHook = std::function<bool(const WebviewWindow&, DownloadEvent&)>;

enum class TitleBarStyle { Visible, Transparent, Overlay };

// When a page script may be compiled. `Ahead` lets the web process compile it while it waits for
// the window's first page, so that the page's parsing does not wait for that when its document
// starts; it is for scripts whose first act is to reach the page (its window or document), so
// that run where there is no page they stop there having done nothing. The program's own scripts
// are written so; a script of the configuration need not be.
enum class ScriptCompile { AtDocumentStart, Ahead };

class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(AppHandle app, std::string label, WebviewUrl url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& visible(bool on);
  WebviewWindowBuilder& user_agent(std::string user_agent);
  WebviewWindowBuilder& resizable(bool on);
  WebviewWindowBuilder& maximized(bool on);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& position(double x, double y);
  WebviewWindowBuilder& always_on_top(bool on);
  WebviewWindowBuilder& incognito(bool on);
  WebviewWindowBuilder& fullscreen(bool on);
  WebviewWindowBuilder& focused(bool on);
  // Lets page scripts open windows without a user gesture (after an await, from a timer); every
  // such request still goes through the new-window hook, which decides whether a window exists.
  WebviewWindowBuilder& scripts_open_windows(bool on);
  WebviewWindowBuilder& disable_drag_drop_handler();
  // Back and forward by a horizontal swipe, once the display has a touchpad or a touch screen.
  WebviewWindowBuilder& back_forward_gestures(bool on);
  // Page scripts run at document start in the order added, in all frames or the main frame.
  WebviewWindowBuilder& initialization_script(
      std::string script, ScriptCompile compile = ScriptCompile::AtDocumentStart);
  WebviewWindowBuilder& initialization_script_for_main_only(
      std::string script, ScriptCompile compile = ScriptCompile::AtDocumentStart);
  // Engine switches in command-line form, separated by blanks (see window_builder.cpp for the
  // ones the engine has a setting for).
  WebviewWindowBuilder& additional_browser_args(std::string args);
  WebviewWindowBuilder& title_bar_style(TitleBarStyle style);
  WebviewWindowBuilder& hidden_title(bool on);
  WebviewWindowBuilder& theme(std::optional<Theme> theme);
  WebviewWindowBuilder& tabbing_identifier(std::string id);
  WebviewWindowBuilder& proxy_url(std::string url);
  WebviewWindowBuilder& window_features(NewWindowFeatures features);
  WebviewWindowBuilder& on_new_window(NewWindowHook hook);
  WebviewWindowBuilder& on_navigation(NavigationHook hook);
  WebviewWindowBuilder& on_download(DownloadHook hook);
  WebviewWindowBuilder& on_document_title_changed(TitleHook hook);

  Result<WebviewWindow> build();

  struct Settings;

 private:
  std::shared_ptr<Settings> settings_;
};

}  // namespace shell
