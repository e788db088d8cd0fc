#include "app/auth.hpp"

#include <cstdio>
#include <utility>

#include "shell/core/url.hpp"
#include "shell/main_thread.hpp"

namespace app::auth {
namespace {

std::string_view without_trailing_dots(std::string_view host) noexcept {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void report_install_failure() {
  std::fprintf(stderr, "[Vekk] Failed to configure macOS authentication handling.\n");
}

}  // namespace

bool same_host(std::string_view a, std::string_view b) noexcept {
  a = without_trailing_dots(a);
  b = without_trailing_dots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<desktop::SignInTexts> sign_in_texts(const VekkAuthDelegate& delegate,
                                                  const desktop::AuthChallenge& challenge) {
  if (challenge.host.empty() || !same_host(challenge.host, delegate.host)) return std::nullopt;
  if (!delegate.basic_auth || !challenge.http_basic) return std::nullopt;
  desktop::SignInTexts texts;
  // The host as the request names it, not as it was compared.
  texts.message = (challenge.retry ? "Couldn't Sign In to " : "Sign In to ") + challenge.host;
  if (challenge.retry) {
    texts.informative = "The username or password was incorrect. Try again.";
  } else if (challenge.realm && !challenge.realm->empty()) {
    texts.informative = "Enter the username and password for " + *challenge.realm + ".";
  } else {
    texts.informative = "Enter the username and password for this server.";
  }
  return texts;
}

std::optional<std::string> trusted_host(const VekkAuthDelegate& delegate,
                                        std::string_view failing_url) {
  if (!delegate.ignore_certificate_errors) return std::nullopt;
  auto url = shell::url::Url::parse(failing_url);
  if (!url || !url->has_host() || !same_host(url->host(), delegate.host)) return std::nullopt;
  // The engine keeps allowed certificates under the host of the URLs it loads.
  return url->host();
}

void attach_auth_delegate(const shell::WebviewWindow& window, std::string host,
                          std::string sign_in_url, bool basic_auth,
                          bool ignore_certificate_errors) {
  auto status =
      window.with_webview([host = std::move(host), url = std::move(sign_in_url), basic_auth,
                           ignore_certificate_errors](shell::NativeHandles native) {
        install_auth_delegate(native, host, url, basic_auth, ignore_certificate_errors);
      });
  if (!status)
    std::fprintf(stderr, "[Vekk] Failed to access the macOS webview: %s\n",
                 status.error().text().c_str());
}

void install_auth_delegate(shell::NativeHandles native, std::string host, std::string sign_in_url,
                           bool basic_auth, bool ignore_certificate_errors) {
  if (!native.has_webview() || host.empty() || sign_in_url.empty() ||
      !(basic_auth || ignore_certificate_errors) || !shell::main_thread::is_current()) {
    report_install_failure();
    return;
  }
  VekkAuthDelegate delegate{std::move(host), basic_auth, ignore_certificate_errors};
  desktop::AuthHooks hooks;
  hooks.sign_in = [delegate](const desktop::AuthChallenge& challenge) {
    return sign_in_texts(delegate, challenge);
  };
  hooks.trust_host = [delegate](std::string_view failing_url) {
    return trusted_host(delegate, failing_url);
  };
  if (!desktop::attach_auth_hooks(native, std::move(hooks))) {
    report_install_failure();
    return;
  }
  // Loaded only now, so that the first request of the sign-in URL already meets the delegate.
  if (!desktop::load_url(native, sign_in_url)) report_install_failure();
}

}  // namespace app::auth
