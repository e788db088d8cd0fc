// From a page's call to its handler. The page bridge tells us which document called (its URL and
// origin as the engine knows them) and in which web view; the permission authority decides on
// exactly that, so a page can neither name another origin nor borrow another window's rights. Only
// then are the arguments read and the command routed: the shell's own interfaces, the services, or
// the application's handler.
#include <memory>
#include <optional>
#include <string>

#include "shell/app_impl.hpp"
#include "shell/bridge/bridge_gtk.hpp"
#include "shell/bridge/core_commands.hpp"
#include "shell/core/acl/authority.hpp"
#include "shell/core/url.hpp"

namespace shell::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Pages served by the application's own asset protocol are local; every other page is remote
// with its URL. A document URL that does not parse names no origin, and nothing is granted to
// it; nor to a document whose origin is opaque (a sandboxed frame, a data: document), whatever
// its URL says: its script is not the site's, even when it was loaded from the site's address.
std::optional<acl::Origin> origin_of(const bridge::Call& call) {
  if (call.document_origin.empty() || call.document_origin == "null") return std::nullopt;
  auto url = url::Url::parse(call.document_url);
  if (!url) return std::nullopt;
  return acl::Origin::from_url(std::move(url).value());
}

void route(AppImpl& app, const std::string& key, Invocation& call) {
  if (key.rfind(kPluginPrefix, 0) == 0) {
    std::string_view rest = std::string_view(key).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      std::string_view interface = rest.substr(0, bar);
      std::string_view command = rest.substr(bar + 1);
      if (handle_core_command(interface, command, call)) return;
      for (auto& service : app.services)
        if (service->name() == interface && service->on_command(command, call)) return;
    }
  } else if (app.command_handler && app.command_handler(call)) {
    return;
  }
  call.reject("command " + key + " not found");
}

}  // namespace

void attach_page_bridge(AppImpl& app, const std::shared_ptr<WindowImpl>& window) {
  std::weak_ptr<WindowImpl> weak = window;
  std::weak_ptr<AppImpl> weak_app = app.self;
  // The caller's origin as last parsed: a page makes its calls from one address, which is then
  // parsed once rather than at every call. Used on the main thread only, where the web view's
  // messages arrive.
  struct LastCaller {
    std::string url;
    std::string origin;
    std::optional<acl::Origin> parsed;
  };
  auto last = std::make_shared<LastCaller>();
  auto check = [weak, weak_app, last](const bridge::Call& call) -> std::optional<std::string> {
    auto w = weak.lock();
    auto a = weak_app.lock();
    if (!w || !a || w->closed()) return std::string("the window has been closed");
    // Without an authority nobody has granted anything, so nothing is allowed: the bridge
    // fails closed.
    if (!a->context.authority) return acl::refusal_text(call.key);
    if (call.document_url != last->url || call.document_origin != last->origin) {
      last->url = call.document_url;
      last->origin = call.document_origin;
      last->parsed = origin_of(call);
    }
    if (!last->parsed) return acl::refusal_text(call.key);
    // The window's label doubles as its web view's label: one web view per window.
    return a->context.authority->check(call.key, w->label, w->label, *last->parsed);
  };
  bridge::attach(
      window->webview, std::move(check), [weak, weak_app](bridge::Call call, bridge::Reply reply) {
        auto w = weak.lock();
        auto a = weak_app.lock();
        if (!w || !a || w->closed()) return reply.reject("the window has been closed");
        auto parsed = json::parse(call.args_json);
        if (!parsed.ok())
          return reply.reject("invalid args for command " + call.key + ": " + parsed.error.text());
        if (!parsed.value->is_object())
          return reply.reject("invalid args for command " + call.key +
                              ": expected an object, found " + parsed.value->describe());
        Invocation invocation(call.key, AppHandle(a), WebviewWindow(w), std::move(*parsed.value),
                              [reply](bool ok, std::string payload) {
                                if (ok) {
                                  reply.resolve(std::move(payload));
                                } else {
                                  reply.reject(std::move(payload));
                                }
                              });
        route(*a, call.key, invocation);
      });
}

}  // namespace shell::bridge
