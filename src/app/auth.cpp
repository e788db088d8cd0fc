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

bool is_bracketed(std::string_view host) noexcept {
  return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The host of `url` without its brackets, when it is an IPv6 address, the one kind of host the
// engine gives no name for.
std::optional<std::string> unnamed_host(std::string_view url) {
  auto parsed = shell::url::Url::parse(url);
  if (!parsed || !is_bracketed(parsed->host())) return std::nullopt;
  std::string_view host = parsed->host();
  return std::string(host.substr(1, host.size() - 2));
}

void report_install_failure() {
  std::fprintf(stderr, "[Vekk] Failed to configure macOS authentication handling.\n");
}

}  // namespace

std::string comparable_host(std::string_view host) {
  host = without_trailing_dots(host);
  if (is_bracketed(host)) host = host.substr(1, host.size() - 2);
  std::string folded(host);
  for (char& c : folded) c = ascii_lower(c);
  return folded;
}

bool same_host(std::string_view a, std::string_view b) {
  return comparable_host(a) == comparable_host(b);
}

std::optional<std::string> challenge_host(const desktop::AuthChallenge& challenge) {
  if (!challenge.host.empty()) return challenge.host;
  std::optional<std::string> found;
  for (const auto& url : challenge.pending_urls) {
    auto host = unnamed_host(url);
    if (!host) continue;
    // Two hosts could each have asked: the request cannot be told apart.
    if (found && !same_host(*found, *host)) return std::nullopt;
    if (!found) found = std::move(host);
  }
  return found;
}

std::optional<desktop::SignInTexts> sign_in_texts(const SignInSite& site,
                                                  const desktop::AuthChallenge& challenge) {
  if (!site.basic_auth || !challenge.http_basic) return std::nullopt;
  auto host = challenge_host(challenge);
  if (!host || host->empty() || !same_host(*host, site.host)) return std::nullopt;
  desktop::SignInTexts texts;
  // The host as the request names it, not as it was compared.
  texts.message = (challenge.retry ? "Couldn't Sign In to " : "Sign In to ") + *host;
  if (challenge.retry) {
    texts.informative = "The username or password was incorrect. Try again.";
  } else if (challenge.realm && !challenge.realm->empty()) {
    texts.informative = "Enter the username and password for " + *challenge.realm + ".";
  } else {
    texts.informative = "Enter the username and password for this server.";
  }
  return texts;
}

std::optional<std::string> trusted_host(const SignInSite& site, std::string_view failing_url) {
  if (!site.ignore_certificate_errors) return std::nullopt;
  auto url = shell::url::Url::parse(failing_url);
  if (!url || !url->has_host() || !same_host(url->host(), site.host)) return std::nullopt;
  // The engine keeps allowed certificates under the host of the URLs it loads, an IPv6 address
  // without its brackets.
  std::string_view host = url->host();
  if (is_bracketed(host)) host = host.substr(1, host.size() - 2);
  return std::string(host);
}

void attach_sign_in(const shell::WebviewWindow& window, std::string host, std::string sign_in_url,
                    bool basic_auth, bool ignore_certificate_errors) {
  auto status =
      window.with_webview([host = std::move(host), url = std::move(sign_in_url), basic_auth,
                           ignore_certificate_errors](shell::NativeHandles native) {
        install_sign_in(native, host, url, basic_auth, ignore_certificate_errors);
      });
  if (!status)
    std::fprintf(stderr, "[Vekk] Failed to access the macOS webview: %s\n",
                 status.error().text().c_str());
}

void install_sign_in(shell::NativeHandles native, std::string host, std::string sign_in_url,
                     bool basic_auth, bool ignore_certificate_errors) {
  if (!native.has_webview() || host.empty() || sign_in_url.empty() ||
      !(basic_auth || ignore_certificate_errors) || !shell::main_thread::is_current()) {
    report_install_failure();
    return;
  }
  SignInSite site{std::move(host), basic_auth, ignore_certificate_errors};
  desktop::AuthHooks hooks;
  hooks.sign_in = [site](const desktop::AuthChallenge& challenge) {
    std::optional<desktop::SignInAsk> ask;
    if (auto texts = sign_in_texts(site, challenge))
      ask = desktop::SignInAsk{comparable_host(site.host), std::move(*texts)};
    return ask;
  };
  // The engine names no host for a request of an IPv6 address.
  hooks.follow_loads = basic_auth && is_bracketed(site.host);
  hooks.trust_host = [site](std::string_view failing_url) {
    return trusted_host(site, failing_url);
  };
  if (!desktop::attach_auth_hooks(native, std::move(hooks))) {
    report_install_failure();
    return;
  }
  // Loaded only now, so that the first request of the sign-in URL already meets the sign-in
  // handling.
  if (!desktop::load_url(native, sign_in_url)) report_install_failure();
}

}  // namespace app::auth
