// Authentication requests and certificate failures of one web view, handed to the application as
// plain values: the engine's "authenticate" request (answered with the sign-in dialog or
// cancelled) and its report of a main-frame load that failed on the
// server's certificate (trusted for one host and loaded again, or left failed).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/sign_in_dialog.hpp"
#include "shell/window/window.hpp"

namespace desktop {

struct AuthChallenge {
  std::string host;                  // as the engine gives it; empty for an IPv6 address
  std::optional<std::string> realm;  // none when the server named none
  bool http_basic = false;           // HTTP Basic, not another scheme
  bool retry = false;                // an earlier answer to this request was refused
  // Only when the engine names no host: the URLs of the web view's loads that have not finished,
  // the request's own among them (the engine tells no more of it).
  std::vector<std::string> pending_urls;
};

// How to ask for one request: the dialog's texts and the host it asks for, in the form hosts
// are compared in. Requests of one host and realm share one answer.
struct SignInAsk {
  std::string host;
  SignInTexts texts;
};

struct AuthHooks {
  // How to ask the user for the request, or none to cancel it (the engine's own handling would
  // show a password dialog of its own).
  std::function<std::optional<SignInAsk>(const AuthChallenge&)> sign_in;
  // Whether requests the engine names no host for are to be told by their URLs (`pending_urls`
  // of the challenge): only where they can be the sign-in host's. Following the loads for it
  // costs a little on every load.
  bool follow_loads = false;
  // Given the URL whose load failed on the server's certificate: the host to trust that
  // certificate for (then the URL is loaded again), or none to let the load fail as usual.
  std::function<std::optional<std::string>(std::string_view failing_url)> trust_host;
};

// Connects the hooks to the web view for the rest of its life. False when there is no web view
// or hooks are already attached to it. Main thread only.
bool attach_auth_hooks(shell::NativeHandles native, AuthHooks hooks);

// Loads `url` in the web view; false when there is no web view or the text is not a URL.
// Main thread only.
bool load_url(shell::NativeHandles native, const std::string& url);

}  // namespace desktop
