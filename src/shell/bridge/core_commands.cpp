/*
 * Maps a command name to one operation on the calling window and answers the page with its
 * outcome. The interface name picks a group function, which compares the command text, runs the
 * operation and passes its result to an answer overload that writes the JSON text. The boolean
 * that travels back says only whether the name was recognised: a bad argument or a failed
 * operation still returns true, with the call rejected. On false the call is still unanswered, so
 * the router in dispatch.cpp can go on to the services.
 */
#include "shell/bridge/core_commands.hpp"

#include <string>

#include "shell/bridge/path_commands.hpp"
#include "shell/core/args.hpp"

namespace shell::bridge {
namespace {

void answer(Invocation& call, const Status& status) {
  if (status) {
    call.resolve_null();
  } else {
    call.reject(status.error().text());
  }
}

void answer(Invocation& call, const Result<bool>& result) {
  // Tests for success, not for the flag: a window that is not fullscreen resolves with false and
  // does not reject.
  if (result) {
    call.resolve(*result ? "true" : "false");
  } else {
    call.reject(result.error().text());
  }
}

// A command whose one parameter is the boolean `value`.
template <typename Apply>
void with_flag(Invocation& call, std::string_view key, Apply apply) {
  auto value = args::get<bool>(call.args(), key, "value");
  // On an argument error apply never runs, so the window stays as it was.
  if (!value) return call.reject(value.error().text());
  answer(call, apply(*value));
}

bool window_command(std::string_view command, Invocation& call) {
  const WebviewWindow& w = call.window();
  // The router has cut the prefix off, so the full name is rebuilt here for argument errors, as in
  // "plugin:window|set_fullscreen".
  std::string key = "plugin:window|" + std::string(command);
  if (command == "is_fullscreen") {
    answer(call, w.is_fullscreen());
  } else if (command == "set_fullscreen") {
    with_flag(call, key, [&](bool on) { return w.set_fullscreen(on); });
  } else if (command == "start_dragging") {
    answer(call, w.start_dragging());
  } else if (command == "toggle_maximize") {
    answer(call, w.toggle_maximize());
  } else if (command == "maximize") {
    answer(call, w.maximize());
  } else if (command == "minimize") {
    answer(call, w.minimize());
  } else if (command == "close") {
    answer(call, w.close());
  } else if (command == "set_resizable") {
    with_flag(call, key, [&](bool on) { return w.set_resizable(on); });
  } else if (command == "set_always_on_top") {
    with_flag(call, key, [&](bool on) { return w.set_always_on_top(on); });
  } else if (command == "is_always_on_top") {
    answer(call, w.is_always_on_top());
  } else if (command == "request_user_attention") {
    // null stops the request; 1 asks critically, 2 for information.
    auto value = args::get<std::optional<std::int64_t>>(call.args(), key, "value");
    if (!value) {
      // Two layers are unwrapped in turn: the outer one fails when the argument cannot be read,
      // the inner one is empty for null. So 3 is rejected below, while null passes and leaves kind
      // empty.
      call.reject(value.error().text());
    } else if (*value && **value != 1 && **value != 2) {
      call.reject(args::invalid_args_text("value", key,
                                          "expected null, 1 (critical) or 2 (informational)"));
    } else {
      std::optional<UserAttention> kind;
      if (*value) kind = **value == 1 ? UserAttention::Critical : UserAttention::Informational;
      answer(call, w.request_user_attention(kind));
    }
  } else if (command == "theme") {
    auto theme = w.theme();
    if (theme) {
      // The inner quotes belong to the payload, because resolve takes JSON text and not a bare
      // word.
      call.resolve(*theme == Theme::Dark ? "\"dark\"" : "\"light\"");
    } else {
      call.reject(theme.error().text());
    }
  } else {
    return false;
  }
  return true;
}

bool webview_command(std::string_view command, Invocation& call) {
  if (command == "print") {
    answer(call, call.window().print());
  } else if (command == "internal_toggle_devtools") {
    answer(call, call.window().toggle_devtools());
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool handle_core_command(std::string_view interface, std::string_view command, Invocation& call) {
  if (interface == "window") return window_command(command, call);
  if (interface == "webview") return webview_command(command, call);
  if (interface == "path") return path_command(command, call);
  return false;
}

}  // namespace shell::bridge
