#include "desktop/web_auth.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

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

// Shared by the web view's two signal connections; each holds it until it is disconnected,
// which the web view does when it goes away.
struct AuthState {
  AuthHooks hooks;
  std::vector<TrustedCertificate> trusted;
};
using SharedState = std::shared_ptr<AuthState>;

std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

void on_request_cancelled(WebKitAuthenticationRequest*, gpointer dialog) noexcept {
  dismiss_sign_in_dialog(static_cast<GtkWidget*>(dialog));
}

// Runs on the engine's authentication request, which is answered here, with the dialog (when it
// closes) or cancelled at once, except a client certificate request, which the engine answers
// without a certificate and without a dialog.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                         gpointer data) noexcept {
  const AuthState& state = **static_cast<SharedState*>(data);
  // A request for a client certificate is no password prompt: the engine goes on without one.
  WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
  if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
      scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
    return FALSE;
  AuthChallenge challenge;
  challenge.host = text_of(webkit_authentication_request_get_host(request));
  if (const char* realm = webkit_authentication_request_get_realm(request))
    challenge.realm = std::string(realm);
  challenge.http_basic =
      webkit_authentication_request_get_scheme(request) == WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC;
  challenge.retry = webkit_authentication_request_is_retry(request);

  std::optional<SignInTexts> texts;
  try {
    if (state.hooks.sign_in) texts = state.hooks.sign_in(challenge);
  } catch (...) {
  }
  if (!texts) {
    // Not the sign-in host, or not a request to answer with the dialog: the engine's own
    // handling would ask for a password in a dialog of its own, so the request is cancelled.
    std::fprintf(stderr, "[Vekk] Refused a sign-in request from %s\n", challenge.host.c_str());
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // The dialog keeps the request until it answers; a request dropped unanswered is cancelled
  // by the engine.
  auto held = shell::RefPtr<WebKitAuthenticationRequest>::take(request);
  GtkWidget* dialog = show_sign_in_dialog(
      parent, *texts, [held](SignInAnswer answer, const char* user, const char* password) {
        if (answer == SignInAnswer::Cancel) {
          webkit_authentication_request_cancel(held.get());
          return;
        }
        // Kept by the engine's network session while the program runs, never in the keyring.
        WebKitCredential* credential =
            webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(held.get(), credential);
        webkit_credential_free(credential);
      });
  // The engine cancels the request when its load goes away (a new navigation, a closed
  // window); the dialog goes with it. The connection ends when the dialog does.
  g_signal_connect_object(request, "cancelled", G_CALLBACK(on_request_cancelled), dialog,
                          GConnectFlags(0));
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
  try {
    host = state.hooks.trust_host(failing_uri);
  } catch (...) {
    return FALSE;
  }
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
  auto state = std::make_shared<AuthState>();
  state->hooks = std::move(hooks);
  connect_shared(view, "authenticate", G_CALLBACK(on_authenticate), state);
  connect_shared(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), state);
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
