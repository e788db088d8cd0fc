#include "shell/app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/app_impl.hpp"
#include "shell/appearance.hpp"
#include "shell/cache_home.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/acl/capability.hpp"
#include "shell/core/guard.hpp"
#include "shell/graphics_warmup.hpp"
#include "shell/main_thread.hpp"
#include "shell/process.hpp"
#include "shell/tray/status_notifier.hpp"
#include "shell/window/window_icon.hpp"

namespace shell {

// ---- Invocation ---------------------------------------------------------------------------------

Invocation::Invocation(std::string command, AppHandle app, WebviewWindow window, json::Value args,
                       Answer answer)
    : command_(std::move(command)),
      app_(std::make_shared<AppHandle>(std::move(app))),
      window_(std::move(window)),
      args_(std::move(args)),
      answer_(std::move(answer)) {}

const AppHandle& Invocation::app() const noexcept { return *app_; }

void Invocation::resolve(std::string json_value) {
  if (auto answer = std::exchange(answer_, nullptr)) answer(true, std::move(json_value));
}

void Invocation::reject(std::string text) {
  if (auto answer = std::exchange(answer_, nullptr)) answer(false, std::move(text));
}

void start_again();

// ---- AppImpl ------------------------------------------------------------------------------------

std::shared_ptr<WindowImpl> AppImpl::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex);
  for (auto& w : windows)
    if (w->label == label) return w;
  return nullptr;
}

std::shared_ptr<WindowImpl> AppImpl::find_window(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex);
  for (auto& w : windows)
    if (w->webview == view) return w;
  return nullptr;
}

void AppImpl::remove_window(const WindowImpl* window) {
  std::lock_guard lock(windows_mutex);
  std::erase_if(windows, [window](const auto& w) { return w.get() == window; });
}

void AppImpl::deliver_run_event(RunEvent& event) {
  AppHandle handle(self.lock());
  for (auto& service : services) {
    AppHandle h(handle);
    service->on_run_event(h, event);
  }
  if (run_event_handler) run_event_handler(handle, event);
}

void AppImpl::request_exit(std::optional<int> code) {
  if (exiting) return;
  // The loop must end in a turn in which GDK's own event source has finished its read. On
  // Wayland that source prepares a read of the display before the loop polls and completes or
  // cancels it when it is checked; GLib checks no source of a lower priority once one of a higher
  // priority is ready. Ended from such a source, gtk_main's closing flush waits for a read that
  // this same thread left open, for ever. An exit asked for from a higher priority therefore
  // goes through the loop once more at the toolkit's own.
  if (GSource* current = g_main_current_source();
      current && g_source_get_priority(current) < GDK_PRIORITY_EVENTS) {
    auto impl = self.lock();
    if (impl) main_thread::post([impl, code] { impl->request_exit(code); });
    return;
  }
  RunEvent event{RunEventKind::ExitRequested};
  event.code = code;
  deliver_run_event(event);
  // An exit the application asked for with a status always goes ahead; the close of the last
  // window can be turned down by the handler.
  if (event.exit_prevented() && !code) return;
  exiting = true;
  exit_code = code.value_or(0);
  RunEvent exit_event{RunEventKind::Exit};
  deliver_run_event(exit_event);
  gtk_main_quit();
}

void AppImpl::finish() {
  // The runtime's workers are detached and may still be running tasks (or be about to start
  // one) that use static objects and the application's state. std::exit would run the static
  // destructors beneath them; ending the process without any destructor leaves nothing for a
  // task to find half torn down. Everything that must outlive the process was written by the
  // Exit run event before the loop ended, and the web engine's processes end with their pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  if (restarting) {
    for (auto& service : services) service->before_restart();
    start_again();
  }
  std::_Exit(exit_code);
}

RefPtr<GdkPixbuf> pixbuf_from_image(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  auto bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return RefPtr<GdkPixbuf>::adopt(pixbuf);
}

// Starts this program again with the arguments it was started with, as a new process that does
// not wait for this one. A failure is printed; this process ends either way.
void start_again() {
  auto args = process::arguments();
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe || args.empty()) {
    std::fprintf(stderr, "[Vekk] Could not restart: the program's path is unknown\n");
    return;
  }
  // The file to run first, then the argument vector with its own program name.
  std::vector<char*> argv{exe.get()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process finds the user's cache home, as this one did.
  auto environment = cache_home::user_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  GErrorPtr error;
  if (!g_spawn_async(nullptr, argv.data(), envp.data(),
                     GSpawnFlags(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                     nullptr, nullptr, ErrorOut(error)))
    std::fprintf(stderr, "[Vekk] Could not restart: %s\n",
                 error ? error->message : "unknown error");
  std::fflush(stderr);
}

// ---- AppHandle ----------------------------------------------------------------------------------

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  if (auto w = impl_->find_window(label)) return WebviewWindow(std::move(w));
  return std::nullopt;
}

std::vector<WebviewWindow> AppHandle::webview_windows() const {
  std::lock_guard lock(impl_->windows_mutex);
  std::vector<WebviewWindow> result;
  result.reserve(impl_->windows.size());
  for (auto& w : impl_->windows) result.emplace_back(w);
  return result;
}

const Context& AppHandle::context() const noexcept { return impl_->context; }

const PathResolver& AppHandle::path() const noexcept { return impl_->paths; }

Status AppHandle::add_capability(const json::Value& capability) const {
  if (!impl_->context.authority)
    return Error(ErrorKind::Unsupported, "the application has no permission authority");
  auto record = acl::read_capability(capability);
  if (!record) return std::move(record).error();
  return impl_->context.authority->add_capability(*record);
}

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->managed.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(impl_->state_mutex);
  auto it = impl_->managed.find(type);
  return it == impl_->managed.end() ? nullptr : it->second;
}

void AppHandle::exit(int code) const {
  auto impl = impl_;
  main_thread::post([impl, code] { impl->request_exit(code); });
}

void AppHandle::restart() const {
  auto impl = impl_;
  main_thread::post([impl] {
    if (impl->exiting) return;
    impl->restarting = true;
    impl->request_exit(0);
  });
}

Status AppHandle::add_service(std::unique_ptr<Service> service) const {
  auto impl = impl_;
  return main_thread::call([impl, &service]() -> Status {
    for (const auto& existing : impl->services)
      if (existing->name() == service->name())
        return Error(ErrorKind::AlreadyExists,
                     "a plugin named '" + std::string(service->name()) + "' is already registered");
    AppHandle handle(impl);
    if (auto status = service->initialize(handle); !status) return status;
    impl->services.push_back(std::move(service));
    return {};
  });
}

void AppHandle::run_on_main_thread(std::function<void()> fn) const {
  main_thread::post(std::move(fn));
}

// ---- Builder ------------------------------------------------------------------------------------

Builder::Builder() : impl_(std::make_shared<AppImpl>()) { impl_->self = impl_; }

Builder& Builder::service(std::unique_ptr<Service> service) {
  impl_->services.push_back(std::move(service));
  return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
  impl_->page_load_hook = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  impl_->command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  impl_->setup_hook = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  impl_->window_event_hook = std::move(hook);
  return *this;
}

Result<App> Builder::build(Context context) {
  main_thread::mark_current();
  // First, before the toolkit or the engine reads the cache home.
  if (auto status = cache_home::confine(context.identifier); !status)
    std::fprintf(stderr, "[Vekk] The web processes are lent the whole cache folder: %s\n",
                 status.error().text().c_str());
  start_sandbox_probe();
  // The graphics driver loads on a thread of its own while the toolkit starts.
  graphics_warmup::start();
  // Before the toolkit takes the startup id out of the environment: a second launch hands it on.
  (void)process::launch_ids();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    std::string where = display && *display   ? std::string("display '") + display + "'"
                        : wayland && *wayland ? std::string("Wayland display '") + wayland + "'"
                                              : std::string("no display set");
    return Error(ErrorKind::Other, "failed to initialize GTK: cannot open display (" + where + ")");
  }
  impl_->paths = PathResolver(context.identifier);
  impl_->context = std::move(context);
  // Launchers, docks and the notification server find the windows by their WM class, which
  // follows the identifier (the desktop entry carries the same name).
  g_set_prgname(impl_->context.identifier.c_str());
  gdk_set_program_class(impl_->context.identifier.c_str());
  g_set_application_name(impl_->context.product_name.c_str());

  // Windows without a theme of their own follow the desktop's preference, which may come later.
  appearance::follow(impl_);

  if (const auto& icon = impl_->context.default_window_icon) set_default_window_icon(*icon);

  // The services come first: a later launch of a single-instance application hands itself over
  // to the running one there, before it has started any of the engine's processes.
  AppHandle handle(impl_);
  for (auto& service : impl_->services) {
    if (auto status = service->initialize(handle); !status) return std::move(status).error();
  }

  if (auto status = create_web_context(*impl_); !status) return std::move(status).error();
  graphics_warmup::release();

  create_context_tray(*impl_);
  return App(impl_);
}

// ---- App ----------------------------------------------------------------------------------------

namespace {

// A logout (SIGHUP), `kill` (SIGTERM) or Ctrl+C in a terminal (SIGINT) ends the application the
// way "Quit" does, through the main loop, so the Exit run event runs and the application's state
// is stored. GLib turns the signal into a main-loop source, so nothing runs inside the signal
// handler itself, at the priority of the toolkit's events (see request_exit). The source removes
// itself after the first signal: GLib then restores the default action, and a second signal ends
// a process whose exit hangs.
gboolean on_exit_signal(gpointer data) noexcept {
  if (auto impl = weak_target<AppImpl>(data)) {
    bool asked = false;
    guarded("the exit on a signal", [&] {
      impl->request_exit(0);
      asked = true;
    });
    if (!asked) impl->finish();
  }
  return G_SOURCE_REMOVE;
}

void watch_exit_signals(const std::shared_ptr<AppImpl>& impl) {
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(GDK_PRIORITY_EVENTS, signum, on_exit_signal, new_weak(impl),
                           free_weak<AppImpl>);
  }
}

}  // namespace

void App::run(RunEventHandler handler) {
  auto impl = impl_;
  impl->run_event_handler = std::move(handler);
  // Setup runs once the loop is running, before the ready event.
  watch_exit_signals(impl);
  main_thread::post([impl] {
    if (impl->setup_hook) {
      AppHandle handle(impl);
      auto status = impl->setup_hook(handle);
      if (!status) {
        std::fprintf(stderr, "[Vekk] error while running setup hook: %s\n",
                     status.error().text().c_str());
        std::abort();
      }
    }
    publish_trays(*impl);
    RunEvent ready{RunEventKind::Ready};
    impl->deliver_run_event(ready);
  });
  gtk_main();
  impl->finish();
}

}  // namespace shell
