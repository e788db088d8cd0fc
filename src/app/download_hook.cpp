#include "app/download_hook.hpp"

#include <cstdio>

#include "app/download_files.hpp"
#include "app/download_reserve.hpp"
#include "app/window.hpp"
#include "shell/core/runtime.hpp"
#include "shell/core/text.hpp"
#include "shell/core/url.hpp"

namespace app::download {
namespace {

// The last segment of the URL's path, percent-escapes kept; none for a URL without a
// hierarchical path (data:, blob:) or whose path ends in "/".
std::optional<std::string> last_path_segment(const std::string& text) {
  auto url = shell::url::Url::parse(text);
  if (!url || url->has_opaque_path()) return std::nullopt;
  const std::string& path = url->path();
  auto slash = path.rfind('/');
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  if (segment.empty()) return std::nullopt;
  return segment;
}

void toast(const std::optional<shell::WebviewWindow>& window, DownloadMessageKind kind) {
  if (window)
    download::show_toast(*window, download::get_download_message_with_lang(kind, std::nullopt));
}

void requested(const shell::AppHandle& app, const shell::WebviewWindow& webview,
               shell::DownloadEvent& event, bool& go_on) {
  go_on = false;
  // A frame of another site (an advertisement, a widget) saves nothing without the user's click:
  // nothing is written and nothing is shown in the page.
  if (!event.source.user_activation && event.source.foreign) {
    std::fprintf(stderr,
                 "[Vekk] Refused a download that a frame of another site began without the "
                 "user: %s\n",
                 shell::text::log_excerpt(event.url).c_str());
    return;
  }
  auto folder = download::get_download_dir(app);
  if (!folder) {
    std::fprintf(stderr, "[Vekk] Failed to resolve download dir: %s\n",
                 folder.error().text().c_str());
    toast(app.get_webview_window(webview.label()), DownloadMessageKind::CannotSave);
    return;
  }
  std::string name = event.destination.filename().string();
  if (name.empty()) name = last_path_segment(event.url).value_or("download");
  std::string path = (*folder / download::sanitize_download_filename(name)).string();
  if (!shell::text::is_valid_utf8(path)) {
    std::fputs("[Vekk] Download destination is not valid UTF-8\n", stderr);
    return;
  }
  // The engine writes into a temporary file made for this download, which holds the free name
  // until the download ends: downloads that begin together each get a name of their own.
  auto reserved = download::reserve(path, download::Writer::Engine);
  if (!reserved) {
    std::fprintf(stderr, "[Vekk] Failed to create file: %s\n", reserved.error().text().c_str());
    toast(app.get_webview_window(webview.label()), DownloadMessageKind::CannotSave);
    return;
  }
  event.destination = reserved->temporary;
  event.replace_destination = true;
  go_on = true;
}

// The engine has ended the download: a complete file takes its final name (flushed to the disk
// first, on the blocking pool), anything else loses its temporary file; then the toast, which
// says "successful" only for a file that is saved.
void finished(std::optional<shell::WebviewWindow> window, const shell::DownloadEvent& event) {
  if (!event.path) {
    toast(window, DownloadMessageKind::Failed);
    return;
  }
  shell::runtime::spawn_blocking(
      [window = std::move(window), path = event.path->string(), success = event.success] {
        auto reservation = download::find_reservation(path);
        if (!reservation) {
          if (!download::ended()) toast(window, DownloadMessageKind::Failed);
          return;
        }
        if (!success) {
          download::discard(*reservation);
          toast(window, DownloadMessageKind::Failed);
          return;
        }
        auto saved = download::complete(*reservation);
        if (!saved) {
          if (download::ended()) return;
          std::fprintf(stderr, "[Vekk] Failed to finish writing file: %s\n",
                       saved.error().text().c_str());
          toast(window, DownloadMessageKind::CannotSave);
          return;
        }
        toast(window, DownloadMessageKind::Success);
      });
}

}  // namespace

bool download_handler(const shell::AppHandle& app, const shell::WebviewWindow& webview,
                      shell::DownloadEvent& event) {
  if (event.kind == shell::DownloadEvent::Kind::Requested) {
    bool go_on = false;
    requested(app, webview, event, go_on);
    return go_on;
  }
  auto window = app.get_webview_window(webview.label());
  if (!window) window = app.get_webview_window(app::window::kMainLabel);
  finished(std::move(window), event);
  return true;
}

}  // namespace app::download
