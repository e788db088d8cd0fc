#include "app/invoke.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "app/badge.hpp"
#include "app/download.hpp"
#include "app/notification.hpp"
#include "app/window_helpers.hpp"
#include "shell/core/args.hpp"

namespace app::invoke {
namespace {

void answer(shell::Invocation& call, const CommandResult& result) {
  if (result) {
    call.reject(*result);
  } else {
    call.resolve_null();
  }
}

// Reads the parameters in declaration order; the first that cannot be read rejects the call and
// the body does not run.
template <typename T>
bool param(shell::Invocation& call, std::string_view key, T& out) {
  auto value = shell::args::get<T>(call.args(), call.command(), key);
  if (!value) {
    call.reject(value.error().text());
    return false;
  }
  out = std::move(value).value();
  return true;
}

// The notification commands wait, in order, until setup knows which path notifications take;
// every call is answered, also when too many wait.
void run_send_notification(shell::Invocation& call) {
  records::NotificationParams params;
  if (!param(call, "params", params)) return;
  auto shared = std::make_shared<shell::Invocation>(std::move(call));
  bool taken = notification::notifications_of(shared->app())
                   ->when_path_known([shared, params = std::move(params)] {
                     notification::send_notification(
                         shared->app(), shared->window(), params,
                         [shared](shell::Result<records::NotificationOutcome> outcome) {
                           if (!outcome) {
                             shared->reject(outcome.error().text());
                           } else {
                             shared->resolve(records::write_notification_outcome(*outcome));
                           }
                         });
                   });
  if (!taken)
    shared->reject(std::string("Failed to show notification: ") + notification::kTooManyWaiting);
}

void run_close_notification(shell::Invocation& call) {
  std::string id;
  if (!param(call, "id", id)) return;
  auto shared = std::make_shared<shell::Invocation>(std::move(call));
  bool taken =
      notification::notifications_of(shared->app())->when_path_known([shared, id = std::move(id)] {
        answer(*shared, notification::close_notification(shared->app(), shared->window(), id));
      });
  if (!taken)
    shared->reject(std::string("Failed to withdraw notification: ") +
                   notification::kTooManyWaiting);
}

void run_increment_dock_badge(shell::Invocation& call) {
  answer(call, badge::increment(call.app()));
}

void run_set_dock_badge(shell::Invocation& call) {
  std::optional<std::int64_t> count;
  if (!param(call, "count", count)) return;
  answer(call, badge::set_count(call.app(), count));
}

void run_set_dock_badge_label(shell::Invocation& call) {
  std::optional<std::string> label;
  if (!param(call, "label", label)) return;
  answer(call, badge::set_label(call.app(), std::move(label)));
}

void run_clear_dock_badge(shell::Invocation& call) { answer(call, badge::clear(call.app())); }

void run_update_theme_mode(shell::Invocation& call) {
  std::string mode;
  if (!param(call, "mode", mode)) return;
  answer(call, update_theme_mode(call.app(), mode));
}

void run_set_zoom(shell::Invocation& call) {
  double percent = 0;
  if (!param(call, "percent", percent)) return;
  answer(call, set_zoom(call.window(), percent));
}

void run_webview_navigate(shell::Invocation& call) {
  std::string action;
  if (!param(call, "action", action)) return;
  answer(call, webview_navigate(call.window(), action));
}

void run_set_title_bar_color(shell::Invocation& call) {
  std::uint8_t red = 0, green = 0, blue = 0;
  if (!param(call, "red", red) || !param(call, "green", green) || !param(call, "blue", blue))
    return;
  answer(call, set_title_bar_color(call.window(), red, green, blue));
}

struct Command {
  std::string_view name;
  void (*run)(shell::Invocation&);
};

// In the order the names are tested. A command joins the table when its body exists, so a page
// never gets a success from a command that did nothing. Every body runs on the main thread, where
// calls arrive, and returns at once: a download waits on its server for as long as the server
// likes (up to the client's limits), so its command only queues it for a thread of its own
// (run_download_file); the notification commands wait for setup without holding anything.
constexpr Command kCommands[] = {
    {"download_file", download::run_download_file},
    {"send_notification", run_send_notification},
    {"close_notification", run_close_notification},
    {"increment_dock_badge", run_increment_dock_badge},
    {"set_dock_badge", run_set_dock_badge},
    {"set_dock_badge_label", run_set_dock_badge_label},
    {"clear_dock_badge", run_clear_dock_badge},
    {"update_theme_mode", run_update_theme_mode},
    {"set_zoom", run_set_zoom},
    {"webview_navigate", run_webview_navigate},
    {"set_title_bar_color", run_set_title_bar_color},
};

}  // namespace

bool app_command_handler(shell::Invocation& call) {
  for (const Command& command : kCommands) {
    if (command.name != call.command()) continue;
    command.run(call);
    return true;
  }
  return false;
}

CommandResult update_theme_mode(const shell::AppHandle& app, const std::string& mode) {
  shell::Theme theme = mode == "dark" ? shell::Theme::Dark : shell::Theme::Light;
  for (const auto& window : app.webview_windows()) (void)window.set_theme(theme);
  return std::nullopt;
}

double zoom_factor(double percent) { return std::clamp(percent / 100.0, 0.3, 2.0); }

CommandResult set_zoom(const shell::WebviewWindow& window, double percent) {
  if (auto status = window.set_zoom(zoom_factor(percent)); !status)
    return "Failed to set zoom: " + status.error().text();
  return std::nullopt;
}

CommandResult webview_navigate(const shell::WebviewWindow& window, const std::string& action) {
  if (action == "reload") {
    window::reload_webview(window);
  } else if (action == "back") {
    window::go_back(window);
  } else if (action == "forward") {
    window::go_forward(window);
  } else {
    return "Unknown webview_navigate action '" + action + "' (expected reload|back|forward)";
  }
  return std::nullopt;
}

CommandResult set_title_bar_color(const shell::WebviewWindow& window, std::uint8_t red,
                                  std::uint8_t green, std::uint8_t blue) {
  if (auto status = window.set_background_color(shell::Color{red, green, blue, 255}); !status)
    return "Failed to set the title bar color: " + status.error().text();
  return std::nullopt;
}

}  // namespace app::invoke
