// The application shell: a builder that takes services and hooks, the built application with its
// GTK main loop, and the handle through which hooks, tasks and services reach the application.
// No GTK or WebKit type appears here.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/context.hpp"
#include "shell/core/json.hpp"
#include "shell/core/result.hpp"
#include "shell/paths.hpp"
#include "shell/window/window.hpp"

namespace shell {

struct AppImpl;
class AppHandle;

// ---- Events -------------------------------------------------------------------------------------

enum class RunEventKind { Ready, ExitRequested, Exit, Reopen };

class RunEvent {
 public:
  explicit RunEvent(RunEventKind k) : kind(k) {}
  RunEventKind kind;
  // Reopen: whether any window of the application is visible.
  bool has_visible_windows = false;
  // ExitRequested: the status asked for, none when the last window closed.
  std::optional<int> code;

  // ExitRequested only: keeps the application running.
  void prevent_exit() { exit_prevented_ = true; }
  bool exit_prevented() const noexcept { return exit_prevented_; }

 private:
  bool exit_prevented_ = false;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind k) : kind(k) {}
  WindowEventKind kind;

  // CloseRequested only: the window stays open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const noexcept { return close_prevented_; }

 private:
  bool close_prevented_ = false;
};

// Started and Finished are the engine's. DocumentLoaded comes between them, for a main frame
// only: its document's load event came after the page had painted content, so a window shown now
// shows the page; the engine's Finished follows once it has laid the whole page out, which on a
// large page can take a few hundred milliseconds. It does not come for every load.
enum class PageLoadEvent { Started, DocumentLoaded, Finished };

struct PageLoadPayload {
  PageLoadEvent event;
  std::string url;
};

// ---- Commands -----------------------------------------------------------------------------------

// One call of a command by a page, handed to the handler after the permission authority allowed
// it. Answered exactly once: a JSON value resolves the page's promise, a text rejects it.
class Invocation {
 public:
  using Answer = std::function<void(bool ok, std::string payload)>;

  Invocation(std::string command, AppHandle app, WebviewWindow window, json::Value args,
             Answer answer);

  const std::string& command() const noexcept { return command_; }
  const AppHandle& app() const noexcept;
  const WebviewWindow& window() const noexcept { return window_; }
  const json::Value& args() const noexcept { return args_; }

  void resolve(std::string json_value);  // JSON text
  void resolve_null() { resolve("null"); }
  void reject(std::string text);

 private:
  std::string command_;
  std::shared_ptr<AppHandle> app_;
  WebviewWindow window_;
  json::Value args_;
  Answer answer_;
};

// Returns false when it does not know the command; the call is then rejected by the bridge.
using CommandHandler = std::function<bool(Invocation&)>;

// ---- Services -----------------------------------------------------------------------------------

// A service registered with the builder. Its commands are reached as "plugin:<name>|<command>".
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Called once on the main thread when the application is built, before setup.
  virtual Status initialize(AppHandle& app) {
    (void)app;
    return {};
  }
  virtual void on_run_event(AppHandle& app, RunEvent& event) {
    (void)app;
    (void)event;
  }
  virtual void on_window_created(const WebviewWindow& window) { (void)window; }
  // Called on the main thread after the Exit run event of a restart, before the new process
  // starts: a service gives up what the new process must be able to take.
  virtual void before_restart() {}
  // Returns false for a command it does not have.
  virtual bool on_command(std::string_view command, Invocation& call) {
    (void)command;
    (void)call;
    return false;
  }
};

// ---- Application handle -------------------------------------------------------------------------

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppImpl> impl) : impl_(std::move(impl)) {}

  std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  // Every open webview window, in the order they were created.
  std::vector<WebviewWindow> webview_windows() const;

  const Context& context() const noexcept;
  const PathResolver& path() const noexcept;

  // Adds a capability at run time (a capability document as JSON) to the permission authority.
  Status add_capability(const json::Value& capability) const;

  // Managed state: one value per type, shared read-only once placed.
  template <typename T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(std::type_index(typeid(T)), std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
  }

  // Ends the event loop; the Exit run event is delivered, then the process exits with `code`.
  void exit(int code) const;
  // Ends as exit(0) does, then starts the program anew with the same arguments.
  void restart() const;
  // Registers a service while the application runs (main thread); initializes it first. Fails
  // when a service of that name exists or its initialization fails.
  Status add_service(std::unique_ptr<Service> service) const;
  // Runs `fn` on the main thread later (posted; not awaited).
  void run_on_main_thread(std::function<void()> fn) const;

  const std::shared_ptr<AppImpl>& impl() const noexcept { return impl_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;

  std::shared_ptr<AppImpl> impl_;
};

// ---- Builder and application --------------------------------------------------------------------

using PageLoadHook = std::function<void(const WebviewWindow&, const PageLoadPayload&)>;
using SetupHook = std::function<Status(AppHandle&)>;
using WindowEventHook = std::function<void(const WebviewWindow&, WindowEvent&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppImpl> impl) : impl_(std::move(impl)) {}
  AppHandle handle() const { return AppHandle(impl_); }
  // Runs the GTK main loop on the calling (main) thread; ends the process when the loop ends.
  [[noreturn]] void run(RunEventHandler handler);

 private:
  std::shared_ptr<AppImpl> impl_;
};

class Builder {
 public:
  Builder();
  Builder& service(std::unique_ptr<Service> service);
  Builder& on_page_load(PageLoadHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  // Initialises GTK on the calling thread, which becomes the main thread. Fails with a display
  // text when the toolkit cannot start (no display, for example).
  Result<App> build(Context context);

 private:
  std::shared_ptr<AppImpl> impl_;
};

}  // namespace shell
