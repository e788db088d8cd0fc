// A web process that ends under a window's page: it crashed, or the engine stopped it for the
// memory it took (a site can exhaust it on purpose). The page is gone and the view shows nothing
// until something loads into it again, so the window loads the address it was showing, a few
// times in a minute at most; beyond that it shows a page of the program's own that says the page
// stopped and offers Reload, so that a site that brings its process down at once does not keep
// the program relaunching processes. Main thread only.
#include "shell/window/web_process.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "shell/core/text.hpp"

namespace shell {
namespace {

constexpr std::size_t kReloadsPerWindow = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

// Object data on a web view whose web process has ended and has not been started again. The
// view hands keys to its page and waits for the page's answer before the menu's accelerators get
// their turn; a process that is gone never answers (see toplevel_window.cpp).
constexpr char kProcessGoneKey[] = "vekk-web-process-gone";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "took too much memory" : "crashed";
}

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The page is plain: no image, no style sheet of its own to fetch. Its button loads the address
// the page stands for (the engine would reload this document itself); the injected page scripts
// route links, not buttons, so they leave it alone. Reload from the menu or its key loads the
// address as well (reload_or_load).
std::string error_page(const std::string& url, const char* reason) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page stopped</title>"
         "<style>body{font:15px sans-serif;margin:15vh auto;max-width:36em;padding:0 1em;"
         "color:#222;background:#fff}h1{font-size:1.4em}code{word-break:break-all}"
         "button{font:inherit;padding:.4em 1.4em}</style></head><body>"
         "<h1>This page stopped</h1><p>The page's process " +
         std::string(reason) + " several times in a short while.</p><p><code>" + escape_html(url) +
         "</code></p><p><button id=\"vekk-reload\" type=\"button\" autofocus data-url=\"" +
         escape_html(url) +
         "\" onclick=\"location.replace(this.dataset.url)\">Reload</button></p></body></html>";
}

}  // namespace

bool web_process_gone(GtkWidget* view) {
  return WEBKIT_IS_WEB_VIEW(view) && g_object_get_data(G_OBJECT(view), kProcessGoneKey);
}

void note_page_committed(WindowImpl& w) {
  if (!w.webview) return;
  g_object_set_data(G_OBJECT(w.webview), kProcessGoneKey, nullptr);
  w.committed_uri = to_string(webkit_web_view_get_uri(w.webview));
  w.error_page_shown = std::exchange(w.error_page_loading, false);
}

void reload_or_load(WindowImpl& w) {
  // The engine reloads the error page's own document; the user means the page it stands for.
  if (w.error_page_shown && !w.committed_uri.empty()) {
    webkit_web_view_load_uri(w.webview, w.committed_uri.c_str());
  } else {
    webkit_web_view_reload(w.webview);
  }
}

void recover_from_web_process_end(WindowImpl& w, WebKitWebProcessTerminationReason reason) {
  if (w.closed()) return;
  WebKitWebView* view = w.webview;
  g_object_set_data(G_OBJECT(view), kProcessGoneKey, GINT_TO_POINTER(1));
  // The program ends processes by the engine's interface only when it means to; nothing follows.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The address the window was showing; the error page stands for the address it failed on. A
  // process that ends while it starts a load can leave the view with no address, or a blank one,
  // in place of the page's.
  std::string url = to_string(webkit_web_view_get_uri(view));
  if ((url.empty() || url == "about:blank") && !w.committed_uri.empty()) url = w.committed_uri;
  if (url.empty()) url = "about:blank";

  gint64 now = g_get_monotonic_time();
  auto& reloads = w.crash_reloads;
  while (!reloads.empty() && now - reloads.front() > kReloadWindowUs) reloads.pop_front();
  if (reloads.size() < kReloadsPerWindow) {
    reloads.push_back(now);
    std::fprintf(stderr, "[Vekk] The page's web process %s; loading %s again\n",
                 reason_text(reason), text::log_excerpt(url).c_str());
    webkit_web_view_load_uri(view, url.c_str());
    return;
  }
  std::fprintf(stderr,
               "[Vekk] The page's web process %s %zu times within a minute; showing the error "
               "page for %s\n",
               reason_text(reason), reloads.size() + 1, text::log_excerpt(url).c_str());
  std::string html = error_page(url, reason_text(reason));
  w.error_page_loading = true;
  webkit_web_view_load_alternate_html(view, html.c_str(), url.c_str(), nullptr);
}

}  // namespace shell
