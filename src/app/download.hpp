// The download command: fetches a file that the user asked the page to download with the
// application's own HTTP client, carrying the page's cookies, user agent and Referer, follows
// redirects itself, and streams the body into a new file of the download folder under a name
// that overwrites nothing. Module app::invoke.
#pragma once

#include <memory>
#include <string>

#include "app/command_records.hpp"
#include "shell/app.hpp"
#include "shell/core/result.hpp"
#include "shell/http/client.hpp"

namespace app::download {

// The one client of all downloads, built on first use; a failure to build it is kept and
// answered to every later download.
shell::Result<std::shared_ptr<shell::http::Client>> download_client();

// "404 Not Found"; a code without a standard reason phrase reads "599 <unknown status code>".
std::string status_with_reason(int status);

// Runs one download to its end: null (std::nullopt) on success, else the error text. Shows the
// toasts in `window` as it goes.
std::optional<std::string> download_file(const shell::WebviewWindow& window,
                                         const shell::AppHandle& app,
                                         const records::DownloadFileParams& params);

// The command: queues the download, which reads `params` from the call when it starts and
// answers it when it ends. At most 64 run at once.
void run_download_file(shell::Invocation& call);

// At the quit: waiting downloads are dropped, and those in progress stop and lose their
// temporary files.
void end_downloads();

}  // namespace app::download
