#include "app/download_hook.hpp"

#include <cstdio>

#include "app/download_files.hpp"
#include "app/window.hpp"
#include "shell/core/text.hpp"
#include "shell/core/url.hpp"

namespace app::window {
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
    if (auto window = app.get_webview_window(webview.label()))
      download::show_toast(*window, download::get_download_message_with_lang(
                                        download::DownloadMessageKind::CannotSave, std::nullopt));
    return;
  }
  std::string name = event.destination.filename().string();
  if (name.empty()) name = last_path_segment(event.url).value_or("download");
  std::string path = (*folder / download::sanitize_download_filename(name)).string();
  if (!shell::text::is_valid_utf8(path)) {
    std::fputs("[Vekk] Download destination is not valid UTF-8\n", stderr);
    return;
  }
  event.destination = download::check_file_or_append(path);
  go_on = true;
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
  if (!window) window = app.get_webview_window(kMainLabel);
  if (window)
    download::show_toast(*window, download::get_download_message_with_lang(
                                      event.success ? download::DownloadMessageKind::Success
                                                    : download::DownloadMessageKind::Failed,
                                      std::nullopt));
  return true;
}

}  // namespace app::window
