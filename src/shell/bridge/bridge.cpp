// The UI-process end of the page bridge: replies that answer once, on the main thread, and the
// webview hook that turns the extension's messages into calls.
#include "shell/bridge/bridge.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include "shell/bridge/bridge_gtk.hpp"
#include "shell/core/guard.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"
#include "shell/webext/protocol.hpp"

namespace shell::bridge {
namespace {

// One answer on its way to the main loop. Owned by the idle source that carries it, so it is
// freed even when the loop is torn down before the answer runs.
struct Delivery {
  Reply::Sink sink;
  bool ok = false;
  std::string payload;
};

void answer(Reply::Sink& sink, bool ok, std::string payload) {
  guarded("page bridge reply", [&] { sink(ok, std::move(payload)); });
}

gboolean run_delivery(gpointer data) noexcept {
  auto* delivery = static_cast<Delivery*>(data);
  answer(delivery->sink, delivery->ok, std::move(delivery->payload));
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) noexcept { delete static_cast<Delivery*>(data); }

// Runs the sink on the main thread: directly when the caller is the main thread or the main
// loop's owner, otherwise through an idle source on the default context. The sink (and whatever
// WebKit object it holds) is therefore used and released on the main thread only.
// g_main_context_invoke_full is not used because it runs the function on the calling thread
// whenever that thread manages to acquire the default context, which a worker can do while the
// main loop is not running. The main thread is recognised without asking the context first: that
// takes the context's lock, which the web view's message thread contends for at every call.
void deliver(Reply::Sink sink, bool ok, std::string payload) {
  if (!sink) return;
  GMainContext* main_context = g_main_context_default();
  if (main_thread::is_current() || g_main_context_is_owner(main_context)) {
    answer(sink, ok, std::move(payload));
    return;
  }
  auto* delivery = new Delivery{std::move(sink), ok, std::move(payload)};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_delivery, delivery, free_delivery);
  g_source_set_static_name(source, "[vekk] page bridge reply");
  g_source_attach(source, main_context);
  g_source_unref(source);
}

}  // namespace

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The last copy is gone: a call that nobody answered is rejected so that its promise settles.
  ~State() { answer(false, kDroppedReplyText); }

  void answer(bool ok, std::string payload) {
    // Only the first answer takes the sink; every later one finds it taken.
    if (answered.exchange(true)) return;
    Sink taken = std::move(sink);
    sink = nullptr;
    deliver(std::move(taken), ok, std::move(payload));
  }

  std::atomic<bool> answered{false};
  Sink sink;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

// A moved-from reply has no state; answering it does nothing.
void Reply::resolve(std::string json_value) const {
  if (state_) state_->answer(true, std::move(json_value));
}

void Reply::reject(std::string text) const {
  if (state_) state_->answer(false, std::move(text));
}

bool Reply::answered() const noexcept { return !state_ || state_->answered.load(); }

namespace {

// The sink of a call that came from the web process: sends the reply message. The message is
// held until then, so WebKit keeps the call open; it is released on the main thread.
Reply::Sink user_message_sink(WebKitUserMessage* message) {
  auto held = RefPtr<WebKitUserMessage>::take(message);
  return [held](bool ok, std::string payload) {
    webkit_user_message_send_reply(
        held.get(),
        webkit_user_message_new(webext::kReplyMessage, webext::reply_parameters(ok, payload)));
  };
}

struct Handlers {
  Check check;
  Dispatch dispatch;
};

gboolean on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message,
                         gpointer data) noexcept {
  const auto* handlers = static_cast<const Handlers*>(data);
  Reply reply(user_message_sink(message));
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto call = webext::read_invoke(name, parameters);
  if (!call) {
    reply.reject(call.error().text());
    return TRUE;
  }
  // The reply is dropped with an exception, which rejects the call.
  guarded("page call", [&] {
    // The permission decision comes first, on the call's key and caller alone.
    if (auto refusal = handlers->check(*call)) {
      reply.reject(std::move(*refusal));
      return;
    }
    if (std::string_view(name) == webext::kCheckMessage) {
      reply.resolve("true");
      return;
    }
    call->args_json = webext::invoke_args(parameters);
    handlers->dispatch(std::move(call).value(), reply);
  });
  return TRUE;
}

void free_handlers(gpointer data, GClosure* /*closure*/) noexcept {
  delete static_cast<Handlers*>(data);
}

}  // namespace

void configure_context(WebKitWebContext* context, const std::string& extension_dir) {
  g_return_if_fail(WEBKIT_IS_WEB_CONTEXT(context));
  webkit_web_context_set_web_extensions_directory(context, extension_dir.c_str());
}

void attach(WebKitWebView* view, Check check, Dispatch dispatch) {
  g_return_if_fail(WEBKIT_IS_WEB_VIEW(view));
  g_return_if_fail(static_cast<bool>(check) && static_cast<bool>(dispatch));
  // What this handler trusts: messages on this view come from the view's own web process, and
  // only the shell's extension sends them. The extension installed the calling function in one
  // window object and reads that window's document (URL and origin) from the engine when the
  // call is made, refusing a call whose document no longer has the origin the function was bound
  // for; so `document_url` and `document_origin` are the engine's record of the calling
  // document, never values that page script chose. The
  // key and the arguments are the page's own and are checked by whoever handles the call: the
  // permission authority first (`check`, before the arguments are read), then the command's
  // argument reader. A message that is not a well-formed call is answered with an error and
  // goes no further.
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message),
                        new Handlers{std::move(check), std::move(dispatch)}, free_handlers,
                        GConnectFlags(0));
}

}  // namespace shell::bridge
