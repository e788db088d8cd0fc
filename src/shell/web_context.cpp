// The one web context of the application: website data kept per identifier under the XDG data
// and cache homes (so a signed-in site stays signed in across restarts), the web-process
// extension that installs the page bridge, the application's own asset protocol and downloads.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "shell/app_impl.hpp"
#include "shell/bridge/bridge_gtk.hpp"
#include "shell/core/guard.hpp"
#include "shell/window/request_source.hpp"
#include "shell/x11_socket.hpp"

namespace shell {
namespace {

std::string first_line(const char* text) {
  std::string line(text);
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

std::string executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

struct UriDeleter {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
struct BytesDeleter {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

std::optional<std::string> lookup_asset(const std::shared_ptr<AppImpl>& app,
                                        WebKitURISchemeRequest* request, const std::string& path) {
  if (!app || !app->context.asset_lookup) return std::nullopt;
  std::unique_ptr<GUri, UriDeleter> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  if (!uri || to_string(g_uri_get_host(uri.get())) != "localhost") return std::nullopt;
  return app->context.asset_lookup(path.empty() ? "/" : path);
}

// shell://localhost/<path> serves the application's assets from the asset table.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) noexcept {
  std::string path = to_string(webkit_uri_scheme_request_get_path(request));
  std::optional<std::string> body;
  guarded("Looking up an asset",
          [&] { body = lookup_asset(weak_target<AppImpl>(data), request, path); });
  if (!body) {
    GErrorPtr error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* type = "application/octet-stream";
  auto ends_with = [&](std::string_view suffix) {
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends_with(".js"))
    type = "text/javascript";
  else if (ends_with(".html") || ends_with("/"))
    type = "text/html";
  else if (ends_with(".css"))
    type = "text/css";
  else if (ends_with(".json"))
    type = "application/json";
  else if (ends_with(".png"))
    type = "image/png";
  else if (ends_with(".svg"))
    type = "image/svg+xml";
  auto* bytes = new std::string(std::move(*body));
  gint64 length = gint64(bytes->size());
  std::unique_ptr<GBytes, BytesDeleter> owned(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes));
  auto stream = RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(owned.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), length, type);
}

struct DownloadState {
  // Held for the life of the download, so that a download that ends after its window closed is
  // still reported (the hook then finds the window gone).
  std::shared_ptr<WindowImpl> window;
  std::string url;
  std::filesystem::path destination;
  RequestSource source;
  bool failed = false;
  bool cancelled = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) noexcept {
  auto* state = static_cast<DownloadState*>(data);
  const auto& w = state->window;
  if (!w || !w->download_hook) return FALSE;  // the engine's default destination
  auto app = w->app.lock();
  DownloadEvent event{DownloadEvent::Kind::Requested, state->url};
  event.source = state->source;
  std::filesystem::path folder = "/tmp";
  if (app) {
    if (auto dir = app->paths.download_dir()) folder = *dir;
  }
  std::string name = suggested && *suggested ? std::filesystem::path(suggested).filename().string()
                                             : std::string("download");
  event.destination = folder / name;
  bool go_on = false;
  guarded("The download hook", [&] { go_on = w->download_hook(WebviewWindow(w), event); });
  if (!go_on) {
    state->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = event.destination;
  // The API of this engine version takes a file path here (older ones took a file: URI).
  webkit_download_set_allow_overwrite(download, event.replace_destination);
  webkit_download_set_destination(download, event.destination.c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) noexcept {
  static_cast<DownloadState*>(data)->failed = true;
}

void on_download_finished(WebKitDownload* download, gpointer data) noexcept {
  auto* state = static_cast<DownloadState*>(data);
  const auto& w = state->window;
  if (w && w->download_hook && !state->cancelled) {
    DownloadEvent event{DownloadEvent::Kind::Finished, state->url};
    event.success = !state->failed;
    if (const char* dest = webkit_download_get_destination(download)) {
      if (g_str_has_prefix(dest, "file:")) {
        GCharPtr file(g_filename_from_uri(dest, nullptr, nullptr));
        if (file) event.path = std::filesystem::path(file.get());
      } else {
        event.path = std::filesystem::path(dest);
      }
    } else if (!state->destination.empty()) {
      event.path = state->destination;
    }
    guarded("The download hook", [&] { w->download_hook(WebviewWindow(w), event); });
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept {
  auto app = weak_target<AppImpl>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* state = new DownloadState;
  if (view && app) state->window = app->find_window(view);
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    state->url = to_string(webkit_uri_request_get_uri(request));
  // Taken now, while the decisions that led to the download are still the latest.
  state->source = download_source(state->window.get(), view, download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
  g_object_set_data_full(G_OBJECT(download), "vekk-download-state", state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
}

// The engine runs each web process in a bubblewrap sandbox when asked to, and ends the whole
// program when a web process cannot start in it. So, before the context exists: bubblewrap must
// be able to make its namespaces here (a container without user namespaces, a kernel that forbids
// them, fail), tried once with the kinds of namespaces the engine asks for; the D-Bus proxy the
// engine puts in front of the session bus must be installed; and the X display, if any, must be
// reachable without a network.
//
// The bubblewrap trial is a process of its own that takes tens of milliseconds on a busy machine,
// so it starts first thing (start_sandbox_probe) and runs while the toolkit starts; the web
// context takes its answer when it is made.
struct SandboxProbe {
  bool started = false;
  bool answered = false;
  std::optional<std::string> unavailable;  // known without the trial, or its answer
  GPid pid = 0;
  int error_fd = -1;  // the trial's standard error
};

SandboxProbe& sandbox_probe() {
  static SandboxProbe probe;
  return probe;
}

void begin_sandbox_probe(SandboxProbe& probe) {
  probe.started = true;
  GCharPtr bwrap(g_find_program_in_path("bwrap"));
  if (!bwrap) {
    probe.unavailable = "bubblewrap (bwrap) is not installed";
    return;
  }
  GCharPtr proxy(g_find_program_in_path("xdg-dbus-proxy"));
  if (!proxy) {
    probe.unavailable = "xdg-dbus-proxy is not installed";
    return;
  }
  const char* argv[] = {bwrap.get(),
                        "--unshare-user-try",
                        "--unshare-pid",
                        "--unshare-ipc",
                        "--unshare-uts",
                        "--unshare-cgroup-try",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "--proc",
                        "/proc",
                        "--dev",
                        "/dev",
                        "true",
                        nullptr};
  GErrorPtr error;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &probe.pid, nullptr, nullptr, &probe.error_fd,
                                ErrorOut(error))) {
    probe.unavailable = std::string("bwrap could not be run: ") + error->message;
  }
}

// Waits for the trial (which needs no main loop) and returns why the sandbox cannot start, or
// nothing when it can.
std::optional<std::string> finish_sandbox_probe(SandboxProbe& probe) {
  if (!probe.started) begin_sandbox_probe(probe);
  if (probe.unavailable) return probe.unavailable;
  if (probe.answered) return x11_unreachable_in_sandbox();
  probe.answered = true;
  // Standard error is read to its end before the wait, as a synchronous spawn does, so that a
  // trial that writes much cannot stall on a full pipe.
  std::string err;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(probe.error_fd, buffer, sizeof buffer);
    if (got > 0) {
      if (err.size() < 64 * 1024) err.append(buffer, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(std::exchange(probe.error_fd, -1));
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(probe.pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  g_spawn_close_pid(probe.pid);
  if (waited != probe.pid) return probe.unavailable = "bwrap could not be waited for";
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string why = first_line(err.c_str());
    return probe.unavailable =
               "bwrap cannot make its namespaces here" + (why.empty() ? std::string() : ": " + why);
  }
  return x11_unreachable_in_sandbox();
}

std::optional<std::string> sandbox_unavailable() { return finish_sandbox_probe(sandbox_probe()); }

// Lends the web processes a folder. The engine takes only an absolute path that exists (it
// resolves the path, and a relative or missing one fails inside it), so anything else is left
// out with a line rather than handed on.
void lend_to_sandbox(WebKitWebContext* context, const std::filesystem::path& path, bool read_only) {
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "[Vekk] Not lent to the web process sandbox, not an existing folder: %s\n",
                 path.c_str());
    return;
  }
  webkit_web_context_add_path_to_sandbox(context, path.c_str(), read_only);
}

void enable_sandbox(WebKitWebContext* context, const std::string& extension_dir) {
  auto unavailable = sandbox_unavailable();
  if (unavailable) {
    std::fprintf(stderr, "[Vekk] Web pages run without the web process sandbox: %s\n",
                 unavailable->c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The extension that installs the page bridge is loaded inside the sandbox, from the folder
  // next to the program, which the sandbox does not show by itself.
  lend_to_sandbox(context, extension_dir, true);
}

}  // namespace

void start_sandbox_probe() {
  if (!sandbox_probe().started) begin_sandbox_probe(sandbox_probe());
}

namespace {

// The home folder must be an absolute path to an existing folder: the engine's sandbox resolves
// it when a path is lent to the web processes and crashes on one that does not resolve, and the
// data and cache homes that follow from it would be relative or missing. A start-up in such an
// environment ends here, with the reason.
Status check_home_folder(const PathResolver& paths) {
  auto home = paths.home_dir();
  if (!home) return std::move(home).error();
  std::error_code ec;
  if (!std::filesystem::is_directory(*home, ec))
    return Error(ErrorKind::NotFound,
                 "the home folder " + home->string() + " (HOME) is not a folder");
  return {};
}

}  // namespace

Status create_web_context(AppImpl& app) {
  if (auto status = check_home_folder(app.paths); !status) return status;
  auto data = app.paths.app_data_dir();
  auto cache = app.paths.app_cache_dir();
  if (!data) return std::move(data).error();
  if (!cache) return std::move(cache).error();
  std::string data_dir = (*data / "webview").string();
  std::string cache_dir = cache->string();

  auto manager = RefPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  app.web_context = RefPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitWebContext* context = app.web_context.get();
  std::string extension_dir = executable_dir();
  enable_sandbox(context, extension_dir);
  bridge::configure_context(context, extension_dir);
  // The context's handlers hold the application weakly: the context is the application's, but a
  // handler can still run while the application is being released.
  webkit_web_context_register_uri_scheme(context, "shell", serve_asset, new_weak(app.self),
                                         free_weak<AppImpl>);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "shell");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "shell");
  connect_weak(context, "download-started", on_download_started, app.self);
  return {};
}

}  // namespace shell
