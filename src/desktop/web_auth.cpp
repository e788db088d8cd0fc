#include "desktop/web_auth.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/sign_in_queue.hpp"
#include "shell/core/guard.hpp"
#include "shell/gobject.hpp"
#include "shell/window/native_view.hpp"

namespace desktop {
namespace {

// The certificate a host was trusted with. Kept so that a certificate the engine still refuses
// after it was allowed is not loaded again and again.
struct TrustedCertificate {
  std::string host;
  shell::RefPtr<GTlsCertificate> certificate;
  int reloads_after_refusal = 0;
};

// How often a load the engine refused again, after its certificate was allowed, is tried once
// more, and after how long. The allowance reaches the network process by a path of its own, and
// on a busy machine the reload (or a request begun before the allowance) can overtake it.
constexpr int kReloadsAfterRefusal = 2;
constexpr unsigned kReloadDelayMs = 250;

// How many unfinished loads of a web view are remembered to tell an IPv6 host's request by.
constexpr std::size_t kMaxPendingLoads = 512;
constexpr const char* kFinishedKey = "vekk-load-finished";

// Shared by the web view's signal connections; each holds it until it is disconnected, which
// the web view does when it goes away.
struct AuthState {
  explicit AuthState(GtkWidget* view) : queue(view) {}
  AuthHooks hooks;
  std::vector<TrustedCertificate> trusted;
  SignInQueue queue;
  // The loads of the web view that had not finished when last looked at, oldest first.
  std::vector<shell::RefPtr<WebKitWebResource>> loads;
};
using SharedState = std::shared_ptr<AuthState>;

std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

void forget_finished_loads(AuthState& state) {
  auto& loads = state.loads;
  loads.erase(std::remove_if(loads.begin(), loads.end(),
                             [](const shell::RefPtr<WebKitWebResource>& load) {
                               return g_object_get_data(G_OBJECT(load.get()), kFinishedKey);
                             }),
              loads.end());
}

void mark_finished(WebKitWebResource* load, gpointer) noexcept {
  g_object_set_data(G_OBJECT(load), kFinishedKey, GINT_TO_POINTER(1));
}

void mark_failed(WebKitWebResource* load, GError*, gpointer) noexcept {
  mark_finished(load, nullptr);
}

// Every load of the web view (pages, frames, subresources) is remembered until it finishes:
// the engine names no host for a request of an IPv6 address, which leaves its URL to tell it.
void on_load_started(WebKitWebView*, WebKitWebResource* load, WebKitURIRequest*,
                     gpointer data) noexcept {
  AuthState& state = **static_cast<SharedState*>(data);
  g_signal_connect(load, "finished", G_CALLBACK(mark_finished), nullptr);
  g_signal_connect(load, "failed", G_CALLBACK(mark_failed), nullptr);
  forget_finished_loads(state);
  // Too many unfinished loads: the oldest are forgotten, so an IPv6 host's request among them
  // is not told apart (and cancelled) rather than guessed.
  if (state.loads.size() >= kMaxPendingLoads) state.loads.erase(state.loads.begin());
  state.loads.push_back(shell::RefPtr<WebKitWebResource>::take(load));
}

void on_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event == WEBKIT_LOAD_STARTED) (*static_cast<SharedState*>(data))->queue.page_started();
}

// Runs on the engine's authentication request, which is answered here, with the dialog (when it
// closes) or cancelled at once, except a client certificate request, which the engine answers
// without a certificate and without a dialog.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                         gpointer data) noexcept {
  AuthState& state = **static_cast<SharedState*>(data);
  // A request for a client certificate is no password prompt: the engine goes on without one.
  WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
      scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
    return FALSE;
  AuthChallenge challenge;
  challenge.host = text_of(webkit_authentication_request_get_host(request));
  if (const char* realm = webkit_authentication_request_get_realm(request))
    challenge.realm = std::string(realm);
  challenge.http_basic = scheme == WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC;
  challenge.retry = webkit_authentication_request_is_retry(request);
  if (challenge.host.empty()) {
    forget_finished_loads(state);
    for (const auto& load : state.loads)
      challenge.pending_urls.push_back(text_of(webkit_web_resource_get_uri(load.get())));
  }

  std::optional<SignInAsk> ask;
  shell::guarded("Asking the sign-in hook", [&] {
    if (state.hooks.sign_in) ask = state.hooks.sign_in(challenge);
  });
  if (!ask) {
    // Not the sign-in host, or not a request to answer with the dialog: the engine's own
    // handling would ask for a password in a dialog of its own, so the request is cancelled.
    std::fprintf(stderr, "[Vekk] Refused a sign-in request from %s\n",
                 challenge.host.empty() ? "an unnamed host" : challenge.host.c_str());
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  // The queue keeps the request until the user answers it; one that is dropped unanswered is
  // cancelled by the engine.
  state.queue.add(request, ask->host, std::move(ask->texts));
  return TRUE;
}

struct Reload {
  GWeakRef view;
  std::string url;
};

gboolean reload_failed_url(gpointer data) noexcept {
  auto* reload = static_cast<Reload*>(data);
  auto view = shell::RefPtr<WebKitWebView>::adopt(
      static_cast<WebKitWebView*>(g_weak_ref_get(&reload->view)));
  if (view) webkit_web_view_load_uri(view.get(), reload->url.c_str());
  return G_SOURCE_REMOVE;
}

// Loads `url` again once the engine has finished reporting the failure, after `delay_ms`.
void reload_later(WebKitWebView* view, const char* url, unsigned delay_ms) {
  auto* reload = new Reload;
  g_weak_ref_init(&reload->view, view);
  reload->url = url;
  g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, delay_ms, reload_failed_url, reload, [](gpointer p) {
    auto* r = static_cast<Reload*>(p);
    g_weak_ref_clear(&r->view);
    delete r;
  });
}

// Runs when a main-frame load failed on the server's certificate. Returning FALSE lets the load
// fail with the engine's error page.
gboolean on_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags, gpointer data) noexcept {
  AuthState& state = **static_cast<SharedState*>(data);
  if (!state.hooks.trust_host || !failing_uri || !certificate) return FALSE;
  std::optional<std::string> host;
  shell::guarded("Asking whether to trust a host",
                 [&] { host = state.hooks.trust_host(failing_uri); });
  if (!host || host->empty()) return FALSE;
  for (auto& trusted : state.trusted) {
    if (trusted.host != *host || !g_tls_certificate_is_same(trusted.certificate.get(), certificate))
      continue;
    // Allowed and refused again. A private web view keeps allowances in website data of its
    // own, which the web context does not reach: loading again and again would fail the same
    // way for ever, so after a few tries the load fails with the engine's page.
    if (trusted.reloads_after_refusal >= kReloadsAfterRefusal) return FALSE;
    ++trusted.reloads_after_refusal;
    reload_later(view, failing_uri, kReloadDelayMs);
    return TRUE;
  }
  state.trusted.push_back(
      TrustedCertificate{*host, shell::RefPtr<GTlsCertificate>::take(certificate)});
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host->c_str());
  reload_later(view, failing_uri, 0);
  return TRUE;
}

void connect_shared(WebKitWebView* view, const char* signal, GCallback callback,
                    const SharedState& state) {
  g_signal_connect_data(
      view, signal, callback, new SharedState(state),
      [](gpointer p, GClosure*) { delete static_cast<SharedState*>(p); }, GConnectFlags(0));
}

}  // namespace

bool attach_auth_hooks(shell::NativeHandles native, AuthHooks hooks) {
  WebKitWebView* view = shell::native_webview(native);
  if (!view || g_object_get_data(G_OBJECT(view), shell::kAuthenticationHandlerKey)) return false;
  auto state = std::make_shared<AuthState>(GTK_WIDGET(view));
  state->hooks = std::move(hooks);
  connect_shared(view, "authenticate", G_CALLBACK(on_authenticate), state);
  connect_shared(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), state);
  if (state->hooks.follow_loads)
    connect_shared(view, "resource-load-started", G_CALLBACK(on_load_started), state);
  connect_shared(view, "load-changed", G_CALLBACK(on_page_load_changed), state);
  g_object_set_data(G_OBJECT(view), shell::kAuthenticationHandlerKey, GINT_TO_POINTER(1));
  return true;
}

bool load_url(shell::NativeHandles native, const std::string& url) {
  WebKitWebView* view = shell::native_webview(native);
  if (!view || url.empty() || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  webkit_web_view_load_uri(view, url.c_str());
  return true;
}

}  // namespace desktop
