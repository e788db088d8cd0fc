// Tells the UI process when a page's main document has loaded (its load event) with its content
// already painted. The engine reports the finished load only after the layout it makes at the
// end of every load, which on a large page takes a few hundred milliseconds; a window waiting to
// be shown with its page painted need not wait for that.
//
// The listener is added when the document has been parsed (the page's "document-loaded"), which
// is before its load event and after the parser's race with the network is over, in a script
// world of its own: the page's scripts cannot see, remove or call it, and an event the page
// makes itself is not trusted and is ignored.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "shell/gobject.hpp"
#include "shell/webext/protocol.hpp"

namespace shell::webext {
namespace {

constexpr char kListenerSourceUri[] = "vekk-internal:///webext/load_report.js";

// The page's own load event (its target is the document: the capture listener on the window also
// sees the load events of images and frames on their way) reports whether the page had painted
// content by then.
constexpr char kListener[] = R"JS((function (report) {
  window.addEventListener("load", function (event) {
    if (!event.isTrusted || event.target !== document) return;
    var painted = performance.getEntriesByName("first-contentful-paint").length > 0;
    report(painted);
  }, { capture: true, once: true });
}))JS";

WebKitScriptWorld* report_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("vekk-load-report");
  return world;
}

void free_page_ref(gpointer data) noexcept {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

void on_loaded(gboolean painted, gpointer data) noexcept {
  if (!painted) return;
  auto page = RefPtr<WebKitWebPage>::adopt(
      static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data))));
  if (!page) return;
  webkit_web_page_send_message_to_view(
      page.get(), webkit_user_message_new(kPageLoadedMessage, nullptr), nullptr, nullptr, nullptr);
}

void on_document_loaded(WebKitWebPage* page, gpointer) noexcept {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (frame == nullptr) return;
  auto context = RefPtr<JSCContext>::adopt(
      webkit_frame_get_js_context_for_script_world(frame, report_world()));
  if (!context) return;
  auto install = RefPtr<JSCValue>::adopt(
      jsc_context_evaluate_with_source_uri(context.get(), kListener, -1, kListenerSourceUri, 1));
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, page);
  auto report = RefPtr<JSCValue>::adopt(
      jsc_value_new_function(context.get(), "report", G_CALLBACK(on_loaded), ref, free_page_ref,
                             G_TYPE_NONE, 1, G_TYPE_BOOLEAN));
  if (install && jsc_value_is_function(install.get())) {
    auto ignored = RefPtr<JSCValue>::adopt(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, report.get(), G_TYPE_NONE));
  }
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    std::fprintf(stderr, "[Vekk] the load report could not be installed: %s\n",
                 jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
  }
}

}  // namespace

void watch_page_loads(WebKitWebPage* page) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), nullptr);
}

}  // namespace shell::webext
