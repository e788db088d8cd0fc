// The notification service: shows a desktop notification through GIO's notification support
// under the program's registered application id. It only shows; a click or a close is not
// reported back (the application's native notification path does that where a notification
// server is present). GIO itself reports nothing when no one takes the notification, so the
// service first asks the session bus whether anything that shows notifications for GIO is there
// or can be started, and fails when nothing is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell::services {

class Notifications final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
};

// One notification of the service. The icon is an address a page supplied; the service shows
// the program's own icon instead and never fetches or reads what the address names.
class NotificationBuilder {
 public:
  explicit NotificationBuilder(AppHandle app) : app_(std::move(app)) {}
  NotificationBuilder& title(std::string text) {
    title_ = std::move(text);
    return *this;
  }
  NotificationBuilder& body(std::string text) {
    body_ = std::move(text);
    return *this;
  }
  NotificationBuilder& icon(std::string address) {
    icon_ = std::move(address);
    return *this;
  }

  // Hands the notification to GIO on the main thread and runs `done` there with the outcome,
  // without waiting on the caller's thread. Fails when the program has no registered application
  // on a session bus, or when nothing on the bus can show notifications; whether a server then
  // shows it is not reported.
  void show(std::function<void(Status)> done) const;

 private:
  AppHandle app_;
  std::string title_;
  std::string body_;
  std::string icon_;
};

}  // namespace shell::services
