#include "app/notification.hpp"

#include <algorithm>

#include "shell/main_thread.hpp"
#include "shell/services/notification.hpp"

namespace app::notification {

std::atomic<bool> NATIVE_NOTIFICATIONS{false};
LockedDedupe DEDUPE;

std::optional<std::string> validate_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength)
    return "Notification id must be 1-" + std::to_string(kMaxIdLength) + " characters";
  for (unsigned char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return std::string("Notification id must be alphanumeric, '-' or '_'");
  }
  return std::nullopt;
}

std::string notification_identifier(std::string_view label, std::string_view id) {
  std::string identifier(label);
  identifier += '|';
  identifier += id;
  return identifier;
}

bool Dedupe::is_repeat(const std::string& title, const std::string& body,
                       const std::string& label, std::chrono::steady_clock::time_point now) {
  std::string key = title;
  key += kKeySeparator;
  key += body;
  std::erase_if(entries, [now](const DedupeEntry& entry) {
    auto age = now > entry.created_at ? now - entry.created_at
                                      : std::chrono::steady_clock::duration::zero();
    return age >= kDedupeWindow;
  });
  for (const DedupeEntry& entry : entries)
    if (entry.key == key && entry.window_label != label) return true;
  if (entries.size() >= kDedupeCapacity) entries.pop_front();
  entries.push_back(DedupeEntry{std::move(key), label, now});
  return false;
}

shell::Result<NotificationOutcome> send_notification(const shell::AppHandle& app,
                                                     const shell::WebviewWindow& window,
                                                     const NotificationParams& params) {
  // Before the id is checked: a refused or suppressed call still asks for attention.
  (void)window.request_user_attention(shell::UserAttention::Critical);
  if (auto error = validate_id(params.id)) return shell::Error(shell::ErrorKind::InvalidInput, *error);

  if (NATIVE_NOTIFICATIONS.load()) {
    bool repeat = false;
    {
      std::lock_guard lock(DEDUPE.mutex);
      repeat = DEDUPE.dedupe.is_repeat(params.title, params.body, window.label());
    }
    if (repeat) return NotificationOutcome{false, true};
    if (auto error = deliver(app, params.title, params.body,
                             notification_identifier(window.label(), params.id)))
      return shell::Error(shell::ErrorKind::Other, "Failed to dispatch notification: " + *error);
    return NotificationOutcome{true, false};
  }

  auto shown = shell::services::NotificationBuilder(app)
                   .title(params.title)
                   .body(params.body)
                   .icon(params.icon)
                   .show();
  if (!shown)
    return shell::Error(shell::ErrorKind::Other,
                        "Failed to show notification: " + shown.error().text());
  return NotificationOutcome{false, false};
}

std::optional<std::string> close_notification(const shell::AppHandle& app,
                                              const shell::WebviewWindow& window,
                                              const std::string& id) {
  if (auto error = validate_id(id)) return error;
  if (auto error = withdraw(app, notification_identifier(window.label(), id)))
    return "Failed to withdraw notification: " + *error;
  return std::nullopt;
}

// The shell's main loop takes jobs for as long as the process runs, so posting cannot fail here.
std::optional<std::string> deliver(const shell::AppHandle& app, std::string title,
                                   std::string body, std::string identifier) {
  app.run_on_main_thread([title = std::move(title), body = std::move(body),
                          identifier = std::move(identifier)] {
    if (!shell::main_thread::is_current()) return;
    if (auto center = macos::default_notification_center())
      center->deliver(title, body, identifier);
  });
  return std::nullopt;
}

std::optional<std::string> withdraw(const shell::AppHandle& app, std::string identifier) {
  app.run_on_main_thread([identifier = std::move(identifier)] {
    if (!shell::main_thread::is_current()) return;
    if (auto center = macos::default_notification_center()) center->remove_delivered(identifier);
  });
  return std::nullopt;
}

}  // namespace app::notification
