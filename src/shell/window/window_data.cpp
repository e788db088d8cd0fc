// Clearing a web view's website data with its outcome, for callers that act only on success.
#include "shell/app_impl.hpp"
#include "shell/core/guard.hpp"
#include "shell/main_thread.hpp"

namespace shell {
namespace {

struct ClearJob {
  std::function<void(Status)> done;
};

void on_cleared(GObject* manager, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<ClearJob> job(static_cast<ClearJob*>(data));
  GErrorPtr error;
  bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                     ErrorOut(error));
  guarded("Reporting cleared website data", [&] {
    if (ok)
      job->done({});
    else
      job->done(Error(ErrorKind::Io, error ? error->message : "clearing website data failed"));
  });
}

}  // namespace

void WebviewWindow::clear_all_browsing_data(std::function<void(Status)> done) const {
  main_thread::post([w = impl_, done = std::move(done)]() mutable {
    if (w->closed()) {
      done(Error(ErrorKind::NotFound, "the window has been closed"));
      return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(w->webview);
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                      new ClearJob{std::move(done)});
  });
}

}  // namespace shell
