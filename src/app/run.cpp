#include "app/run.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/context.hpp"
#include "app/context/assets.hpp"
#include "app/documents.hpp"
#include "app/handlers.hpp"
#include "app/invoke.hpp"
#include "app/last_url.hpp"
#include "app/setup.hpp"
#include "shell/services/notification.hpp"
#include "shell/services/opener.hpp"
#include "shell/services/shell_open.hpp"
#include "shell/services/single_instance.hpp"
#include "shell/services/window_state.hpp"

namespace app {
namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

struct ContextJob {
  app::context::AssetTable assets;
  std::unique_ptr<app::AppContext> context;
};

// Thread names are limited to 15 characters.
constexpr char kContextThreadName[] = "generated-ctx";

void* context_thread(void* data) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(data);
  job->context =
      std::make_unique<app::AppContext>(app::build_generated_context(std::move(job->assets)));
  return nullptr;
}

// The context is made on a thread of its own with a large stack, while the main thread waits.
app::AppContext make_context(app::context::AssetTable assets) {
  ContextJob job{std::move(assets), nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
         " (os error " + std::to_string(rc) + ")");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run_app() {
  // The compiled-in documents: a program that cannot read its own has nothing to run.
  auto parsed = app::config::read_vekk_config(vekk::embedded::vekk_json());
  if (!parsed) fail("Failed to parse vekk config: " + parsed.error().text());
  app::config::VekkConfig config = std::move(parsed).value();
  auto shell_parsed = shell::read_shell_config(vekk::embedded::shell_conf_json());
  if (!shell_parsed)
    fail("Failed to parse the shell configuration: " + shell_parsed.error().text());
  shell::ShellConfig shell_config = std::move(shell_parsed).value();

  // The application context, with the shell configuration's identity where the site asks for it.
  app::AppContext context = make_context(app::context::build_embedded_assets());
  if (config.use_shell_identity) {
    context.shell.identifier = shell_config.identifier;
    if (shell_config.product_name) context.shell.product_name = *shell_config.product_name;
  }

  // The first window configuration decides the startup behaviour; the revealed flag is shared by
  // every hook that may show the main window, so that only the first one does.
  shell::Builder builder;
  if (config.windows.empty()) fail("vekk.json must define at least one window configuration");
  const app::config::WindowConfig& first = config.windows.front();
  const bool hide_on_close = first.hide_on_close;
  const bool keep_last_url = app::last_url::should_restore_last_url(first);
  std::string activation_shortcut = first.activation_shortcut;
  const bool fullscreen = first.fullscreen;
  const bool tray = config.system_tray.this_platform();
  const bool tray_start = first.start_to_tray && tray;
  const bool multi_window = config.multi_window;
  const bool enable_find = first.enable_find;
  auto revealed = std::make_shared<std::atomic<bool>>(false);

  // The shell's services: they are initialised, and see each run event, in this order.
  namespace ws = shell::window_state;
  builder.service(std::make_unique<shell::services::WindowState>(
      fullscreen ? std::uint32_t(ws::kFullscreen)
                 : std::uint32_t(ws::kSize | ws::kPosition | ws::kMaximized | ws::kDecorations)));
  builder.service(std::make_unique<shell::services::OAuthListener>());
  builder.service(std::make_unique<shell::services::HttpService>());
  builder.service(std::make_unique<shell::services::ShellOpen>());
  builder.service(std::make_unique<shell::services::Notifications>());
  builder.service(std::make_unique<shell::services::Opener>());
  if (!config.multi_instance)
    builder.service(std::make_unique<shell::services::SingleInstance>(
        SecondInstanceHandler{revealed, multi_window}));

  // The hooks through which the shell calls the application.
  builder.on_page_load(PageLoadHandler{revealed, tray_start});
  builder.invoke_handler(app::invoke::app_command_handler);
  builder.setup(app::setup::SetupHandler{std::move(shell_config), std::move(config),
                                         std::move(activation_shortcut), revealed, multi_window,
                                         enable_find, tray, fullscreen, tray_start});
  builder.on_window_event(WindowEventHandler{revealed, keep_last_url, hide_on_close});

  // Builds the application; a failure here ends the program.
  auto built = builder.build(std::move(context.shell));
  if (!built) {
    std::fprintf(stderr, "[Vekk] Fatal error while building GTK application: %s\n",
                 built.error().text().c_str());
    // No destructor runs: a service may already have started background work.
    std::fflush(stderr);
    std::_Exit(1);
  }

  // Hands the main thread to the event loop, which never returns.
  built->run(RunEventHandler{revealed, keep_last_url});
}

}  // namespace app
