// The web-process half of the bare transport that scripts/bench/bridge.py sets beside the page
// bridge: WebKitGTK's user messages and nothing else. Every frame gets `window.__SHELL__.invoke`
// (key, args), which sends the key and the arguments' JSON text to the UI process in one message
// and resolves with the JSON value of its reply. That is the least any bridge over this transport
// does: no check of the caller, no limits, no copies beyond the engine's own.
#include <webkit2/webkit-web-extension.h>

namespace {

struct Settlers {
  JSCValue* resolve;
  JSCValue* reject;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* settlers = static_cast<Settlers*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  JSCContext* context = jsc_value_get_context(settlers->resolve);
  JSCValue* settler = settlers->reject;
  JSCValue* value = nullptr;
  if (reply != nullptr) {
    gboolean ok = FALSE;
    const gchar* payload = nullptr;
    g_variant_get(webkit_user_message_get_parameters(reply), "(b&s)", &ok, &payload);
    value = jsc_value_new_from_json(context, payload);
    if (ok) settler = settlers->resolve;
  }
  if (value == nullptr) value = jsc_value_new_string(context, "no answer");
  JSCValue* ignored = jsc_value_function_call(settler, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (ignored != nullptr) g_object_unref(ignored);
  g_object_unref(value);
  if (reply != nullptr) g_object_unref(reply);
  g_object_unref(settlers->resolve);
  g_object_unref(settlers->reject);
  delete settlers;
}

// (key, args, resolve, reject), from the interface's closure below.
void on_invoke(GPtrArray* arguments, gpointer data) noexcept {
  if (arguments->len < 4) return;
  auto* key = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* args = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  gchar* key_text = jsc_value_to_string(key);
  gchar* args_json = jsc_value_is_undefined(args) ? g_strdup("{}") : jsc_value_to_json(args, 0);
  auto* settlers =
      new Settlers{static_cast<JSCValue*>(g_object_ref(g_ptr_array_index(arguments, 2))),
                   static_cast<JSCValue*>(g_object_ref(g_ptr_array_index(arguments, 3)))};
  GVariant* parameters = g_variant_new("(ss)", key_text, args_json ? args_json : "{}");
  webkit_web_page_send_message_to_view(static_cast<WebKitWebPage*>(data),
                                       webkit_user_message_new("bare-invoke", parameters), nullptr,
                                       on_reply, settlers);
  g_free(key_text);
  g_free(args_json);
}

constexpr char kInterface[] = R"JS((function (nativeInvoke) {
  window.__SHELL__ = {
    invoke: function (key, args) {
      return new Promise(function (resolve, reject) { nativeInvoke(key, args, resolve, reject); });
    },
  };
}))JS";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* install = jsc_context_evaluate(context, kInterface, -1);
  JSCValue* native = jsc_value_new_function_variadic(context, "invoke", G_CALLBACK(on_invoke), page,
                                                     nullptr, G_TYPE_NONE);
  JSCValue* ignored = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
  if (ignored != nullptr) g_object_unref(ignored);
  g_object_unref(native);
  g_object_unref(install);
  g_object_unref(context);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
