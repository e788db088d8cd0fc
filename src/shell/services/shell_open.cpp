/*
 * Answers a page's "open" command by launching the desktop's default handler. The path argument is
 * read, checked against the accepted schemes, parsed and serialized, and that serialized text, not
 * the page's own, goes to GIO. Once the command name matches, the call is answered exactly once.
 */
#include "shell/services/shell_open.hpp"

#include <gio/gio.h>

#include "shell/cache_home.hpp"
#include "shell/core/args.hpp"
#include "shell/core/url.hpp"
#include "shell/gobject.hpp"

namespace shell::services {

Status check_openable(std::string_view address) {
  auto url = url::Url::parse(address);
  if (url) {
    const std::string& scheme = url->scheme();
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") return {};
  }
  return Error(ErrorKind::PermissionDenied,
               "Not allowed to open path " + std::string(address) +
                   ": only http, https, mailto and tel addresses are opened");
}

// False leaves the call unanswered because the command is not this service's; true means it was
// rejected or resolved, so failures return true as well.
bool ShellOpen::on_command(std::string_view command, Invocation& call) {
  if (command != "open") return false;
  auto path = args::get_string(call.args(), "plugin:shell|open", "path");
  if (!path) {
    call.reject(path.error().text());
    return true;
  }
  // Has to come before the parse below, whose result is dereferenced without a test: an address
  // that passes here has already parsed once.
  if (auto status = check_openable(*path); !status) {
    call.reject(status.error().text());
    return true;
  }
  // The desktop's default handler for the scheme, launched by GIO: the address is handed over as
  // one argument, never interpreted by a shell.
  std::string address = url::Url::parse(*path)->serialize();
  auto context = RefPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  cache_home::give_user_cache_home(context.get());
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(address.c_str(), context.get(), ErrorOut(error))) {
    call.reject("Failed to open " + address + ": " + (error ? error->message : "unknown error"));
    return true;
  }
  call.resolve_null();
  return true;
}

}  // namespace shell::services
