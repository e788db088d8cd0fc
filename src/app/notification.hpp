// Native notifications for the page's notification interface: the commands `send_notification`
// and `close_notification`, the de-duplication that keeps several windows from showing the same
// message twice, and delivery to and withdrawal from the native centre (what the user does with a
// notification there is notification_clicks's). On this platform the native centre is the
// desktop's notification server (desktop::NotificationCenter); without one, notifications go to
// the shell's notification service and report nothing back.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_records.hpp"
#include "desktop/notification_center.hpp"
#include "shell/app.hpp"

namespace app::notification {

inline constexpr std::size_t kMaxIdLength = 64;
inline constexpr std::size_t kDedupeCapacity = 64;
inline constexpr std::chrono::seconds kDedupeWindow{1};
inline constexpr char kKeySeparator = '\x1f';

// The refusal when too many notifications wait for the desktop's notification server.
inline constexpr char kTooManyWaiting[] =
    "too many notifications are waiting for the desktop's notification server";

inline constexpr std::size_t kMaxWaitingForPath =
    desktop::NotificationCenter::kMaxSent + desktop::NotificationCenter::kMaxQueued;

// Error text, or none when `id` is 1 to 64 bytes of ASCII letters, digits, "-" and "_".
std::optional<std::string> validate_id(std::string_view id);

// The native notification's identifier: window label, "|", the page's id.
std::string notification_identifier(std::string_view label, std::string_view id);

struct DedupeEntry {
  std::string key;
  std::string window_label;
  std::chrono::steady_clock::time_point created_at;
};

struct Dedupe {
  std::deque<DedupeEntry> entries;  // oldest first

  // True when another window raised the same title and body less than a second ago (nothing is
  // recorded then); otherwise remembers this one and answers false. Not synchronized.
  bool is_repeat(const std::string& title, const std::string& body, const std::string& label,
                 std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
};

// What the notification commands of one application share, owned by the application (its
// managed state, reached through `notifications_of`). Any thread.
class Notifications {
 public:
  // Setup follows the notification server without waiting for its first answer. The
  // notification commands that come before it wait for it, in order, and then go the way it
  // decides. Runs `then` at once when the answer is there, else once it is; refuses (false) when
  // kMaxWaitingForPath calls wait already.
  bool when_path_known(std::function<void()> then);
  // Called by setup whenever it learns the path: `native` while the desktop's notification server
  // is there. Runs the waiting calls the first time.
  void path_known(bool native);
  // Whether the native centre is in use.
  bool native() const { return native_.load(); }
  // Dedupe::is_repeat on the application's list, under its lock.
  bool is_repeat(const std::string& title, const std::string& body, const std::string& label);

 private:
  std::atomic<bool> native_{false};
  std::mutex path_mutex_;
  bool known_ = false;                          // guarded by path_mutex_
  std::vector<std::function<void()>> waiting_;  // guarded by path_mutex_; in the order they came
  std::mutex dedupe_mutex_;
  Dedupe dedupe_;  // guarded by dedupe_mutex_
};

// The application's Notifications, placed in its managed state by the first call.
std::shared_ptr<Notifications> notifications_of(const shell::AppHandle& app);

// `reply` runs once with the outcome: at once on the native path, on the main thread once the
// notification service has answered on the other.
using NotificationReply = std::function<void(shell::Result<records::NotificationOutcome>)>;
void send_notification(const shell::AppHandle& app, const shell::WebviewWindow& window,
                       const records::NotificationParams& params, NotificationReply reply);
// Error text, or none on success.
std::optional<std::string> close_notification(const shell::AppHandle& app,
                                              const shell::WebviewWindow& window,
                                              const std::string& id);

// Post the delivery or withdrawal to the main thread; error text when it cannot be posted. The
// delivery holds a place in the centre's line (desktop::NotificationCenter::reserve_place).
std::optional<std::string> deliver(const shell::AppHandle& app, std::string title, std::string body,
                                   std::string identifier,
                                   desktop::NotificationCenter::Place place);
std::optional<std::string> withdraw(const shell::AppHandle& app, std::string identifier);

}  // namespace app::notification
