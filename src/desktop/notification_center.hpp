// The desktop's notification server (org.freedesktop.Notifications on the session bus), in the
// role the application gives its native notification centre: deliver a notification under an
// identifier of ours, withdraw every delivered notification with an identifier, and report a
// click on one and its closing by anyone but us. The server's name is followed on the bus: a
// server that starts late, or a new one that takes the name over, is asked for its information
// and used from then on; while none is there the centre is not available. A server may answer
// slowly or never, so nothing waits for it: at most `kMaxSent` notifications are on their way to
// it at once, later ones queue in order, and a place in line must be had before a notification is
// handed over. Main thread only, except where said; no D-Bus type appears here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/context.hpp"

namespace desktop {

struct NotificationCenterImpl;

class NotificationCenter {
 public:
  // Given the identifier of the clicked notification. The notification has been closed on the
  // server already.
  using ActivationHandler = std::function<void(const std::string& identifier)>;
  // Given the identifier of a delivered notification that the server closed without our asking
  // (the user dismissed it, it expired, the server dropped it).
  using CloseHandler = std::function<void(const std::string& identifier)>;

  static constexpr int kMaxSent = 16;
  static constexpr int kMaxQueued = 256;

  // A place in line for one notification: taken before it is handed to `deliver` and given back
  // when the server has answered it (or it was dropped). Any thread.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    Place& operator=(Place&& other) noexcept;
    ~Place() { release(); }
    explicit operator bool() const noexcept { return held_; }
    void release() noexcept;

   private:
    friend class NotificationCenter;
    bool held_ = false;
  };
  // A place, or an empty one when `kMaxSent` + `kMaxQueued` notifications wait already.
  static Place reserve_place();

  // `app_name` is shown by the server, `desktop_entry` lets it match the program's desktop
  // entry, `icon` is the program's icon. Call before `follow`.
  static void configure(std::string app_name, std::string desktop_entry,
                        std::optional<shell::Image> icon);
  // Follows the notification server on the session bus without waiting for it. `changed` runs
  // on the main thread with whether a server is there and has answered: once within
  // kFirstAnswerTimeoutMs of this call in any case (false without a session bus or a server), and
  // again on every change after that. Once.
  static constexpr int kFirstAnswerTimeoutMs = 5000;
  static void follow(std::function<void(bool available)> changed);
  // The centre while a server is available; none before, without a server and off the main
  // thread.
  static std::shared_ptr<NotificationCenter> default_center();

  // Replace the handlers (notification_clicks's).
  void set_activation_handler(ActivationHandler handler);
  void set_close_handler(CloseHandler handler);
  void deliver(const std::string& title, const std::string& body, const std::string& identifier,
               Place place);
  // Every notification delivered under `identifier`, also those whose delivery the server has not
  // confirmed yet (they are closed as soon as their id arrives).
  void remove_delivered(const std::string& identifier);

  explicit NotificationCenter(std::shared_ptr<NotificationCenterImpl> impl);
  ~NotificationCenter();

 private:
  std::shared_ptr<NotificationCenterImpl> impl_;
};

}  // namespace desktop
