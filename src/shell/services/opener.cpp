/*
 * Posts each launch to the main loop, where GIO starts it asynchronously; a heap-allocated job
 * carries the caller's callback to the completion function, which reports the outcome.
 */
#include "shell/services/opener.hpp"

#include <gio/gio.h>

#include "shell/cache_home.hpp"
#include "shell/core/guard.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace shell::services {
namespace {

struct OpenJob {
  std::function<void(Status)> done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) noexcept {
  // Takes back the job that open_url passed as a raw pointer, so it is freed on the early return
  // too.
  std::unique_ptr<OpenJob> job(static_cast<OpenJob*>(data));
  GErrorPtr error;
  bool ok = g_app_info_launch_default_for_uri_finish(result, ErrorOut(error));
  if (!job->done) return;
  // An exception leaving this noexcept function would end the process, so the callback runs
  // guarded.
  guarded("Reporting an opened address", [&] {
    if (ok)
      job->done({});
    else
      job->done(Error(ErrorKind::Io, error ? error->message : "the address could not be opened"));
  });
}

}  // namespace

void open_url(std::string url, std::function<void(Status)> done) {
  main_thread::post([url = std::move(url), done = std::move(done)]() mutable {
    auto* job = new OpenJob{std::move(done)};
    auto context = RefPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
    cache_home::give_user_cache_home(context.get());
    g_app_info_launch_default_for_uri_async(url.c_str(), context.get(), nullptr, on_launched, job);
  });
}

}  // namespace shell::services
