// Compiles a page's document-start scripts before its document starts.
//
// The page scripts run when the engine has parsed the start of a new document (its <html>), and
// the parser goes on only when they are done. On a fresh web process most of their time there is
// compiling them, and a page that the network hands over at once is parsed to its end in one go
// when its parser starts late: it then paints only after its load, where one parsed from earlier
// paints its top while the rest comes in. The UI process therefore sends the scripts to the page
// right after it asks for the page's first load, and they are compiled here once the page's
// request has gone out, while the process waits for the response (compiled before, they would
// hold the request up). The engine keeps compiled top-level code under its text (not under the
// global object or the document it ran in), so when the document starts it finds them compiled.
//
// Compiling takes running: each script runs in an empty global object of the pages' script
// engine, one script at each pass of the main loop that has nothing else to do. The scripts sent
// are those the UI process vouches for: their first act is to reach the page (its window), which
// an empty global object does not have, so each stops there with its code compiled and nothing
// done. What runs in that global object cannot reach any page either way.
#include <webkit2/webkit-web-extension.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/webext/protocol.hpp"

namespace shell::webext {
namespace {

struct Compilation {
  RefPtr<JSCContext> context;  // the empty global object, in the pages' engine
  std::vector<std::string> scripts;
  std::size_t next = 0;
};

void free_compilation(gpointer data) noexcept { delete static_cast<Compilation*>(data); }
void free_waiting(gpointer data, GClosure*) noexcept { free_compilation(data); }

gboolean compile_next(gpointer data) noexcept {
  auto* compilation = static_cast<Compilation*>(data);
  const std::string& script = compilation->scripts[compilation->next++];
  auto ignored = RefPtr<JSCValue>::adopt(jsc_context_evaluate(
      compilation->context.get(), script.data(), static_cast<gssize>(script.size())));
  jsc_context_clear_exception(compilation->context.get());
  return compilation->next < compilation->scripts.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// The page's first request is on its way (the signal comes just before it is sent): the
// compilation starts at the next pass of the main loop with nothing else to do.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest*, WebKitURIResponse*,
                         gpointer data) noexcept {
  auto* waiting = static_cast<Compilation*>(data);
  auto compilation = std::make_unique<Compilation>(std::move(*waiting));
  g_signal_handlers_disconnect_by_func(page, reinterpret_cast<gpointer>(on_send_request), waiting);
  // The pages' engine is reached through a frame of the page: every page of the process shares
  // it. The main frame holds the page's first, empty document until the load commits.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!frame) return FALSE;
  auto page_context = RefPtr<JSCContext>::adopt(webkit_frame_get_js_context(frame));
  if (!page_context) return FALSE;
  compilation->context = RefPtr<JSCContext>::adopt(
      jsc_context_new_with_virtual_machine(jsc_context_get_virtual_machine(page_context.get())));
  g_idle_add_full(G_PRIORITY_LOW, compile_next, compilation.release(), free_compilation);
  return FALSE;  // the request goes on
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), kScriptsAheadMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING_ARRAY)) return TRUE;
  auto compilation = std::make_unique<Compilation>();
  gsize count = 0;
  const gchar** texts = g_variant_get_strv(parameters, &count);
  compilation->scripts.assign(texts, texts + count);
  g_free(texts);
  if (compilation->scripts.empty()) return TRUE;
  g_signal_connect_data(page, "send-request", G_CALLBACK(on_send_request), compilation.release(),
                        free_waiting, GConnectFlags(0));
  return TRUE;
}

}  // namespace

void compile_scripts_ahead(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace shell::webext
