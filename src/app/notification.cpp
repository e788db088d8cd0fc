/*
 * Carries a page's notification to the desktop and keeps the state that its windows share. Calls
 * made before the notification route is known wait in a list, which the first report of the route
 * empties. A send then takes a place in the native line, is compared with recent messages from
 * other windows and is posted to the main thread, or else goes to the shell's service. A
 * withdrawal builds the same identifier as the send did, so it finds the same notification.
 */
#include "app/notification.hpp"

#include <algorithm>

#include "shell/main_thread.hpp"
#include "shell/services/notification.hpp"

namespace app::notification {

bool Notifications::when_path_known(std::function<void()> then) {
  {
    std::lock_guard lock(path_mutex_);
    if (!known_) {
      if (waiting_.size() >= kMaxWaitingForPath) return false;
      waiting_.push_back(std::move(then));
      return true;
    }
  }
  // Runs outside the lock, since a callback that came back to this object would lock path_mutex_
  // twice on one thread.
  then();
  return true;
}

void Notifications::path_known(bool native) {
  // Set before known_, so that a call released by known_ reads the decided route and not the
  // initial false.
  native_.store(native);
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(path_mutex_);
    known_ = true;
    // The swap leaves the member empty, so a later report finds nothing to run again.
    waiting.swap(waiting_);
  }
  for (auto& then : waiting) then();
}

bool Notifications::is_repeat(const std::string& title, const std::string& body,
                              const std::string& label) {
  // Held over both the comparison and the recording; otherwise two windows raising the same
  // message together could both be told it is new.
  std::lock_guard lock(dedupe_mutex_);
  return dedupe_.is_repeat(title, body, label);
}

std::shared_ptr<Notifications> notifications_of(const shell::AppHandle& app) {
  if (auto state = app.try_state<Notifications>()) return state;
  // Of two first callers, the one that places its value first wins; both read that one.
  app.manage(std::make_shared<Notifications>());
  return app.try_state<Notifications>();
}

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

// An id that passed validate_id has no "|", so the last one always ends the label: window "main"
// and id "42" give "main|42". Windows with different labels can therefore use the same id without
// clashing.
std::string notification_identifier(std::string_view label, std::string_view id) {
  std::string identifier(label);
  identifier += '|';
  identifier += id;
  return identifier;
}

bool Dedupe::is_repeat(const std::string& title, const std::string& body, const std::string& label,
                       std::chrono::steady_clock::time_point now) {
  // Without the separator, title "ab" with body "c" and title "a" with body "bc" would give the
  // same key.
  std::string key = title;
  key += kKeySeparator;
  key += body;
  // An entry 999 ms old stays and one exactly a second old goes. A `now` earlier than the entry
  // counts as age zero.
  std::erase_if(entries, [now](const DedupeEntry& entry) {
    auto age = now > entry.created_at ? now - entry.created_at
                                      : std::chrono::steady_clock::duration::zero();
    return age >= kDedupeWindow;
  });
  // A window may repeat its own message. A suppressed repeat adds no entry, so it does not
  // lengthen the second that began with the first message.
  for (const DedupeEntry& entry : entries)
    if (entry.key == key && entry.window_label != label) return true;
  if (entries.size() >= kDedupeCapacity) entries.pop_front();
  entries.push_back(DedupeEntry{std::move(key), label, now});
  return false;
}

void send_notification(const shell::AppHandle& app, const shell::WebviewWindow& window,
                       const records::NotificationParams& params, NotificationReply reply) {
  // Before the id is checked: a refused or suppressed call still asks for attention.
  (void)window.request_user_attention(shell::UserAttention::Critical);
  if (auto error = validate_id(params.id))
    return reply(shell::Error(shell::ErrorKind::InvalidInput, *error));

  auto notifications = notifications_of(app);
  if (notifications->native()) {
    // A server that answers slowly or not at all must not make the program hold notifications
    // without end: beyond the line's places, a notification is refused at once.
    auto place = desktop::NotificationCenter::reserve_place();
    // Taken before the repeat check, which records the message: a call refused here must not
    // suppress the same message from another window.
    if (!place)
      return reply(shell::Error(shell::ErrorKind::Other,
                                std::string("Failed to show notification: ") + kTooManyWaiting));
    if (notifications->is_repeat(params.title, params.body, window.label()))
      return reply(records::NotificationOutcome{false, true});
    if (auto error = deliver(app, params.title, params.body,
                             notification_identifier(window.label(), params.id), std::move(place)))
      return reply(
          shell::Error(shell::ErrorKind::Other, "Failed to dispatch notification: " + *error));
    // Answers once the job is posted, before the main thread has handled it.
    return reply(records::NotificationOutcome{true, false});
  }

  shell::services::NotificationBuilder(app)
      .title(params.title)
      .body(params.body)
      .icon(params.icon)
      .show([reply = std::move(reply)](shell::Status shown) {
        if (!shown)
          return reply(shell::Error(shell::ErrorKind::Other,
                                    "Failed to show notification: " + shown.error().text()));
        reply(records::NotificationOutcome{false, false});
      });
}

std::optional<std::string> close_notification(const shell::AppHandle& app,
                                              const shell::WebviewWindow& window,
                                              const std::string& id) {
  if (auto error = validate_id(id)) return error;
  // Success means only that the withdrawal was posted; without a native centre the job does
  // nothing.
  if (auto error = withdraw(app, notification_identifier(window.label(), id)))
    return "Failed to withdraw notification: " + *error;
  return std::nullopt;
}

// The shell's main loop takes jobs for as long as the process runs, so posting cannot fail here.
std::optional<std::string> deliver(const shell::AppHandle& app, std::string title, std::string body,
                                   std::string identifier,
                                   desktop::NotificationCenter::Place place) {
  // Shared, since a posted job is copyable; a job that never runs gives the place back.
  auto held = std::make_shared<desktop::NotificationCenter::Place>(std::move(place));
  // The job owns its strings because it can run after the caller's are gone.
  app.run_on_main_thread(
      [title = std::move(title), body = std::move(body), identifier = std::move(identifier), held] {
        if (!shell::main_thread::is_current()) return;
        if (auto center = desktop::NotificationCenter::default_center())
          center->deliver(title, body, identifier, std::move(*held));
      });
  return std::nullopt;
}

std::optional<std::string> withdraw(const shell::AppHandle& app, std::string identifier) {
  app.run_on_main_thread([identifier = std::move(identifier)] {
    if (!shell::main_thread::is_current()) return;
    if (auto center = desktop::NotificationCenter::default_center())
      center->remove_delivered(identifier);
  });
  return std::nullopt;
}

}  // namespace app::notification
