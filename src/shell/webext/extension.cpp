// The shell's web-process extension. WebKit loads it into every web process of the shell's web
// context. It installs the page interface (`window.__SHELL__`) in every frame of every origin,
// before any script of the page, and forwards each call to the UI process together with the URL
// and origin of the document that made it. Both are read from the engine's record of that
// document at the moment of the call; nothing the page sends takes part in them.
#include <JavaScriptCore/JSBase.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/webext/protocol.hpp"

namespace vekk::embedded {
std::string_view page_interface_js() noexcept;
}  // namespace vekk::embedded

namespace shell::webext {

// Reports each page's main-document load to the UI process (load_report.cpp).
void watch_page_loads(WebKitWebPage* page);
// Compiles the page scripts the UI process sends before the page needs them (scripts_ahead.cpp).
void compile_scripts_ahead(WebKitWebPage* page);

namespace {

// Console messages and stack traces of the interface script point at this name.
constexpr char kInterfaceSourceUri[] = "vekk-internal:///webext/page_interface.js";

// What the engine knows of the document whose window object `context` is: its URL and its
// origin ("null" when opaque). Read natively: `document` cannot be replaced by page script, and
// the URL and origin come from the engine's document, not from script-visible properties.
struct DocumentIdentity {
  std::string url;
  std::string origin;
};

std::optional<DocumentIdentity> identity_of(JSCValue* value) {
  if (!value || !jsc_value_is_object(value)) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitDOMNode* node = webkit_dom_node_for_js_value(value);
  if (node == nullptr || !WEBKIT_DOM_IS_DOCUMENT(node)) return std::nullopt;
  WebKitDOMDocument* document = WEBKIT_DOM_DOCUMENT(node);
  GCharPtr url(webkit_dom_document_get_url(document));
  GCharPtr origin(webkit_dom_document_get_origin(document));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!url || !origin) return std::nullopt;
  return DocumentIdentity{url.get(), origin.get()};
}

std::optional<DocumentIdentity> document_of(JSCContext* context) {
  if (context == nullptr) return std::nullopt;
  auto value = RefPtr<JSCValue>::adopt(jsc_context_get_value(context, "document"));
  return identity_of(value.get());
}

// The engine's wrappers of a frame's window object and of its document, kept from one call of
// the frame to the next. Looking the document up through wrappers made anew at each call costs
// two wrapper objects per call; a wrapper that is still held is found again instead. The
// document is still looked up at every call, and its URL and origin read; only the wrappers are
// kept. They are let go when the frame gets a new window object or goes away, and replaced when
// a call comes from another window object of the frame (one shown again from the page cache),
// so they keep nothing alive that the frame does not show or has just shown.
struct CallerWrappers {
  RefPtr<JSCValue> window;
  RefPtr<JSCValue> document;
};
using KeptWrappers = std::vector<std::pair<WebKitFrame*, CallerWrappers>>;
// Never destroyed: at the process's exit the script engine may be gone before static objects are,
// and the wrappers are not released then.
KeptWrappers& caller_wrappers = *new KeptWrappers;

CallerWrappers* wrappers_of(WebKitFrame* frame) {
  for (auto& [known, wrappers] : caller_wrappers)
    if (known == frame) return &wrappers;
  return nullptr;
}

// The wrappers of a frame that has gone are let go from the main loop rather than from the
// frame's finalisation, which may run inside the script engine.
std::vector<CallerWrappers>& released_wrappers = *new std::vector<CallerWrappers>;

gboolean release_wrappers(gpointer) noexcept {
  released_wrappers.clear();
  return G_SOURCE_REMOVE;
}

void on_frame_gone(gpointer, GObject* frame) noexcept {
  auto entry = std::find_if(caller_wrappers.begin(), caller_wrappers.end(),
                            [frame](const auto& known) { return G_OBJECT(known.first) == frame; });
  if (entry == caller_wrappers.end()) return;
  if (released_wrappers.empty()) g_idle_add(release_wrappers, nullptr);
  released_wrappers.push_back(std::move(entry->second));
  caller_wrappers.erase(entry);
}

void forget_wrappers(WebKitFrame* frame) {
  if (CallerWrappers* wrappers = wrappers_of(frame)) *wrappers = {};
}

// The document of the window object `context`, which is `frame`'s own: the same lookup as
// document_of, through the wrappers kept for the frame.
std::optional<DocumentIdentity> document_of(WebKitFrame* frame, JSCContext* context) {
  CallerWrappers* wrappers = wrappers_of(frame);
  if (wrappers == nullptr) {
    caller_wrappers.emplace_back(frame, CallerWrappers{});
    g_object_weak_ref(G_OBJECT(frame), on_frame_gone, nullptr);
    wrappers = &caller_wrappers.back().second;
  }
  if (!wrappers->window || jsc_value_get_context(wrappers->window.get()) != context) {
    *wrappers = {};
    wrappers->window = RefPtr<JSCValue>::adopt(jsc_context_get_global_object(context));
  }
  wrappers->document =
      RefPtr<JSCValue>::adopt(jsc_value_object_get_property(wrappers->window.get(), "document"));
  return identity_of(wrappers->document.get());
}

// The frame and page that one installed call function belongs to, and the origin of the document
// it was made for. Frame and page are held weakly: the function lives as long as the page's
// script keeps it, which can outlast the frame.
struct FrameBinding {
  FrameBinding(WebKitWebPage* page_object, WebKitFrame* frame_object, std::string origin)
      : bound_origin(std::move(origin)) {
    g_weak_ref_init(&page, page_object);
    g_weak_ref_init(&frame, frame_object);
  }
  ~FrameBinding() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
  }
  FrameBinding(const FrameBinding&) = delete;
  FrameBinding& operator=(const FrameBinding&) = delete;

  GWeakRef page;
  GWeakRef frame;
  const std::string bound_origin;
  // Bytes of keys and arguments in this document's calls that wait for their answer; shared with
  // the waiting calls, which may outlive the binding.
  std::shared_ptr<std::size_t> in_flight = std::make_shared<std::size_t>(0);
};

void free_binding(gpointer data) noexcept { delete static_cast<FrameBinding*>(data); }

// A call sent to the UI process and waiting for its reply. Holding the page's resolve and reject
// functions keeps them (and their window) alive until then. While its permission question is
// out, it also holds the call itself and the page to send it from.
struct PendingCall {
  PendingCall(JSCValue* resolve_fn, JSCValue* reject_fn, std::string call_key,
              std::shared_ptr<std::size_t> counter, std::size_t size)
      : resolve(RefPtr<JSCValue>::take(resolve_fn)),
        reject(RefPtr<JSCValue>::take(reject_fn)),
        key(std::move(call_key)),
        in_flight(std::move(counter)),
        bytes(size) {
    *in_flight += bytes;
  }
  ~PendingCall() { *in_flight -= bytes; }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  RefPtr<JSCValue> resolve;
  RefPtr<JSCValue> reject;
  std::string key;
  std::shared_ptr<std::size_t> in_flight;
  std::size_t bytes;
  std::optional<bridge::Call> held;
  RefPtr<WebKitWebPage> page;
};

// Takes the exception pending on `context`, if any, as text, and clears it so that it does not
// leak into the page as the result of the native call.
std::string take_exception(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (exception == nullptr) return {};
  std::string text = to_string(jsc_exception_get_message(exception));
  jsc_context_clear_exception(context);
  return text.empty() ? std::string("unknown error") : text;
}

void call_settler(JSCValue* settler, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(settler);
  auto ignored =
      RefPtr<JSCValue>::adopt(jsc_value_function_call(settler, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  take_exception(context);
}

void reject_with_text(JSCValue* reject, std::string_view text) {
  JSCContext* context = jsc_value_get_context(reject);
  auto value = RefPtr<JSCValue>::adopt(jsc_value_new_string(context, std::string(text).c_str()));
  call_settler(reject, value.get());
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GErrorPtr error;
  auto reply = RefPtr<WebKitUserMessage>::adopt(webkit_web_page_send_message_to_view_finish(
      WEBKIT_WEB_PAGE(source), result, ErrorOut(error)));
  if (!reply) {
    reject_with_text(pending->reject.get(),
                     error ? error->message : "the page bridge gave no answer");
    return;
  }
  auto answer = read_reply(webkit_user_message_get_parameters(reply.get()));
  if (!answer) {
    reject_with_text(pending->reject.get(), answer.error().text());
    return;
  }
  if (!answer->ok) {
    reject_with_text(pending->reject.get(), answer->payload);
    return;
  }
  if (pending->held) {
    // The permission question was answered yes: now the call goes out with its arguments.
    bridge::Call call = std::move(*pending->held);
    pending->held.reset();
    auto page = std::move(pending->page);
    webkit_web_page_send_message_to_view(
        page.get(), webkit_user_message_new(kInvokeMessage, invoke_parameters(call)), nullptr,
        on_reply, pending.release());
    return;
  }
  JSCContext* context = jsc_value_get_context(pending->resolve.get());
  auto value = RefPtr<JSCValue>::adopt(jsc_value_new_from_json(context, answer->payload.c_str()));
  std::string parse_error = take_exception(context);
  if (!value || !parse_error.empty()) {
    reject_with_text(pending->reject.get(), "the reply of command `" + pending->key +
                                                "` is not valid JSON: " + parse_error);
    return;
  }
  call_settler(pending->resolve.get(), value.get());
}

JSCValue* argument(GPtrArray* arguments, guint index) {
  return index < arguments->len ? static_cast<JSCValue*>(g_ptr_array_index(arguments, index))
                                : nullptr;
}

// The arguments' JSON text from the engine's own serialiser, which no page script can replace;
// absent arguments are an empty object.
Result<std::string> serialise_args(JSCValue* args, const std::string& key) {
  if (args == nullptr || jsc_value_is_undefined(args)) return std::string("{}");
  JSCContext* context = jsc_value_get_context(args);
  GCharPtr json(jsc_value_to_json(args, 0));
  std::string failure = take_exception(context);
  if (!json || !failure.empty()) {
    if (failure.empty()) failure = "the value has no JSON form";
    return Error(ErrorKind::InvalidInput,
                 "the arguments of command `" + key + "` cannot be sent: " + failure);
  }
  std::string text(json.get());
  if (text.size() > kMaxArgsBytes) {
    return Error(ErrorKind::InvalidInput, "the arguments of command `" + key + "` are too large (" +
                                              std::to_string(text.size()) + " bytes, at most " +
                                              std::to_string(kMaxArgsBytes) + ")");
  }
  return text;
}

// Whether a JS string converts to UTF-8 unchanged. The engine's conversion stops at a NUL and
// at an unpaired surrogate, which would turn "set_zoom\0x" into "set_zoom"; such a key must be
// refused rather than shortened. The engine's JSON form writes exactly those characters as
// \u escapes (every other character stands as itself), so the escapes tell.
bool is_plain_text(JSCValue* string) {
  GCharPtr json(jsc_value_to_json(string, 0));
  take_exception(jsc_value_get_context(string));
  if (!json) return false;
  const std::string_view text(json.get());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (i + 5 < text.size() && text[i + 1] == 'u') {
      unsigned code = 0;
      for (std::size_t digit = i + 2; digit < i + 6; ++digit) {
        code = code * 16 + static_cast<unsigned>(std::max(0, g_ascii_xdigit_value(text[digit])));
      }
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    ++i;  // The escaped character is not the start of another escape.
  }
  return true;
}

// The native half of `invoke`, installed in one frame: (key, args, resolve, reject). Only the
// page interface's closure holds it, and it always passes the two functions of a new promise.
void on_invoke(GPtrArray* arguments, gpointer data) noexcept {
  JSCValue* resolve = argument(arguments, 2);
  JSCValue* reject = argument(arguments, 3);
  if (resolve == nullptr || reject == nullptr || !jsc_value_is_function(resolve) ||
      !jsc_value_is_function(reject)) {
    return;
  }
  auto* binding = static_cast<FrameBinding*>(data);
  auto page =
      RefPtr<WebKitWebPage>::adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page)));
  auto frame =
      RefPtr<WebKitFrame>::adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame)));
  if (!page || !frame) {
    reject_with_text(reject, "the frame that made this call is gone");
    return;
  }
  // The function is bound to a frame, but a frame shows one document after another. A function
  // kept from an earlier document (a same-origin parent can take it from a child frame before
  // sending that frame elsewhere) must not speak for the frame's next document, so the call is
  // accepted only while the window object the function was made in is still the frame's own.
  // Who called is the document of that window object, with the origin it had when the function
  // was bound. The frame's URL is not asked: while a navigation commits, it already names the
  // next document although the old document's script (its pagehide handler, or a parent holding
  // its function) still runs.
  JSCContext* calling_context = jsc_context_get_current();
  auto frame_context = RefPtr<JSCContext>::adopt(
      webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
  auto document = frame_context.get() == calling_context ? document_of(frame.get(), calling_context)
                                                         : std::nullopt;
  if (!document || document->origin != binding->bound_origin) {
    reject_with_text(reject, "the document that made this call is no longer shown in its frame");
    return;
  }

  JSCValue* key = argument(arguments, 0);
  if (key == nullptr || !jsc_value_is_string(key)) {
    reject_with_text(reject, "the command key must be a string");
    return;
  }
  if (!is_plain_text(key)) {
    reject_with_text(reject, "the command key must be valid text without NUL characters");
    return;
  }
  GCharPtr key_text(jsc_value_to_string(key));
  bridge::Call call;
  call.key = to_string(key_text.get());
  if (call.key.size() > kMaxArgsBytes) {
    reject_with_text(reject, "the command key is too long");
    return;
  }
  auto args = serialise_args(argument(arguments, 1), call.key);
  if (!args) {
    reject_with_text(reject, args.error().text());
    return;
  }
  call.args_json = std::move(args).value();
  call.document_url = std::move(document->url);
  call.document_origin = std::move(document->origin);
  call.main_frame = webkit_frame_is_main_frame(frame.get());

  const std::size_t bytes = call.key.size() + call.args_json.size();
  if (*binding->in_flight + bytes > kMaxBytesInFlight) {
    reject_with_text(reject, "too many calls of this page are waiting for an answer (at most " +
                                 std::to_string(kMaxBytesInFlight) + " bytes of arguments)");
    return;
  }
  auto* pending = new PendingCall(resolve, reject, call.key, binding->in_flight, bytes);
  if (call.args_json.size() > kInlineArgsBytes) {
    // Large arguments stay here until the UI process has said that the call is allowed.
    bridge::Call question{call.key, std::string(), call.document_url, call.document_origin,
                          call.main_frame};
    pending->held = std::move(call);
    pending->page = page;
    webkit_web_page_send_message_to_view(
        page.get(), webkit_user_message_new(kCheckMessage, invoke_parameters(question)), nullptr,
        on_reply, pending);
    return;
  }
  webkit_web_page_send_message_to_view(
      page.get(), webkit_user_message_new(kInvokeMessage, invoke_parameters(call)), nullptr,
      on_reply, pending);
}

// Runs for every frame whenever it gets a new window object, before any script of its
// document, so the page interface is there first and exactly once per window object.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) noexcept {
  // The frame's window object or document is new: the wrappers kept for its calls are not its.
  forget_wrappers(frame);
  auto context =
      RefPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  const std::string_view script = vekk::embedded::page_interface_js();
  auto install = RefPtr<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
      context.get(), script.data(), static_cast<gssize>(script.size()), kInterfaceSourceUri, 1));
  std::string failure = take_exception(context.get());
  if (!install || !failure.empty() || !jsc_value_is_function(install.get())) {
    std::fprintf(stderr, "[Vekk] the page interface could not be loaded: %s\n", failure.c_str());
    return;
  }
  // The new window object's document is in place when this signal runs, and no script of it has
  // run yet; its origin is the one the call function speaks for. A document without one (none
  // readable) gets a function that refuses every call.
  auto document = document_of(context.get());
  std::string origin = document ? document->origin : std::string();
  auto native = RefPtr<JSCValue>::adopt(jsc_value_new_function_variadic(
      context.get(), "invoke", G_CALLBACK(on_invoke),
      new FrameBinding(page, frame, std::move(origin)), free_binding, G_TYPE_NONE));
  auto ignored = RefPtr<JSCValue>::adopt(
      jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  failure = take_exception(context.get());
  if (!failure.empty()) {
    std::fprintf(stderr, "[Vekk] the page interface could not be installed: %s\n", failure.c_str());
  }
}

// A page of this process has gone (its window closed). What the page held (its documents, its
// script heap, the drawing buffers of its view) goes back to the allocators, which keep most of
// it for later use: a process that served a flood of pop-ups would keep their memory for as long
// as it runs. Once the page's teardown has settled, the script engine is asked to collect the
// page's objects, and a moment later the allocator returns its free pages to the system. One
// round follows any number of pages that go together. Pages alive are kept weakly.
constexpr guint kCollectDelayMs = 2000;
constexpr guint kTrimDelayMs = 3000;
guint release_source = 0;
std::vector<WebKitWebPage*> live_pages;

gboolean trim_memory(gpointer) noexcept {
  release_source = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean collect_garbage(gpointer) noexcept {
  // The pages of a process share one script heap: any page left can ask for its collection.
  if (!live_pages.empty()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(
        webkit_web_page_get_main_frame(live_pages.front()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) JSGarbageCollect(context);
  }
  release_source = g_timeout_add(kTrimDelayMs, trim_memory, nullptr);
  return G_SOURCE_REMOVE;
}

void on_page_gone(gpointer, GObject* page) noexcept {
  std::erase(live_pages, reinterpret_cast<WebKitWebPage*>(page));
  if (release_source == 0)
    release_source = g_timeout_add(kCollectDelayMs, collect_garbage, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  watch_page_loads(page);
  compile_scripts_ahead(page);
  live_pages.push_back(page);
  g_object_weak_ref(G_OBJECT(page), on_page_gone, nullptr);
}

}  // namespace
}  // namespace shell::webext

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  // The engine's own objects live in its allocator; what goes through malloc here is mostly the
  // drawing of the pages (the software GL of a desktop without a GPU, the rasteriser, fonts),
  // done on threads each page starts. glibc gives each new thread an arena of its own, up to eight
  // per core, and an arena keeps the pages a thread has left behind: after a flood of pop-ups the
  // process held several times what it started with. No arena is made past the second: the
  // threads of later pages share those the process has by now (the engine's first threads have
  // made a few before this runs), so the memory of a closed page is freed where the next one
  // reuses it and malloc_trim can return it. Four arenas kept more after a flood; one arena or
  // two from the process's start kept no less.
  mallopt(M_ARENA_MAX, 2);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(shell::webext::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(shell::webext::on_page_created), nullptr);
}
