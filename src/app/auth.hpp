// Sign-in and server trust for the main window. When the site needs HTTP Basic sign-in
// (`basic_auth`) or its certificate errors are to be ignored (`ignore_certificate_errors`), the
// window builder starts the main window on a blank page and hands it to `attach_sign_in`,
// which puts the sign-in handling in front of the web view's authentication requests and then loads
// the sign-in URL. Only requests of the sign-in URL's own host are answered here: a Basic request
// with the sign-in dialog, a certificate failure by trusting that certificate for that host.
// Every other host gets the engine's own handling.
//
// On this platform the sign-in handling is a pair of handlers on the web view (the engine's
// authentication request and its report of a load that failed on the certificate) through the
// desktop layer; they stay for the life of the web view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/web_auth.hpp"
#include "shell/window/window.hpp"

namespace app::auth {

// What the sign-in handling knows of the site, fixed when it is installed.
struct SignInSite {
  std::string host;  // the sign-in URL's host as the URL parser gives it (never empty)
  bool basic_auth = false;
  bool ignore_certificate_errors = false;
};

// The one form hosts are compared in: without trailing dots, without the brackets of an IPv6
// address, ASCII letters in lower case. Nothing else is folded (no subdomains, no port).
std::string comparable_host(std::string_view host);

bool same_host(std::string_view a, std::string_view b);

// The host an authentication request comes from, as the dialog names it, or none when it cannot
// be told. The engine's host when it gives one; the engine names no host for an IPv6 address,
// and then the request's URL tells: it is one of the web view's unfinished loads
// (`pending_urls`), and the host is known when every such load of an unnamed (IPv6) host is on
// one host, which is given without its brackets.
std::optional<std::string> challenge_host(const desktop::AuthChallenge& challenge);

// The sign-in dialog's texts for an authentication request, or none for the engine's own
// handling: only HTTP Basic requests of the site's host, and only with `basic_auth` on.
std::optional<desktop::SignInTexts> sign_in_texts(const SignInSite& site,
                                                  const desktop::AuthChallenge& challenge);

// The host to trust the server's certificate for when a load of `failing_url` failed on it, or
// none to let it fail: only the site's host, and only with `ignore_certificate_errors` on.
std::optional<std::string> trusted_host(const SignInSite& site, std::string_view failing_url);

// Main thread. Reaches the window's web view and installs the sign-in handling; when the web view
// cannot be reached the window stays on its blank page and the error is printed.
void attach_sign_in(const shell::WebviewWindow& window, std::string host, std::string sign_in_url,
                    bool basic_auth, bool ignore_certificate_errors);

// Main thread. Installs the sign-in handling on the web view and loads the sign-in URL; any failure
// prints one line and leaves the window on its blank page.
void install_sign_in(shell::NativeHandles native, std::string host, std::string sign_in_url,
                     bool basic_auth, bool ignore_certificate_errors);

}  // namespace app::auth
