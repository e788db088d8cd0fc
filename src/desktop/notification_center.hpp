// The desktop's notification server (org.freedesktop.Notifications on the session bus), in the
// role the application gives its native notification centre: deliver a notification under an
// identifier of ours, withdraw every delivered notification with an identifier, and report a
// click on one. Main thread only; no D-Bus type appears here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/context.hpp"

namespace desktop {

struct NotificationCenterImpl;

class NotificationCenter {
 public:
  // Given the identifier of the clicked notification. The notification has been closed on the
  // server already.
  using ActivationHandler = std::function<void(const std::string& identifier)>;

  // The centre of this process: made on first use when a notification server answers on the
  // session bus, none otherwise (the answer of the first use stands for the life of the process).
  // `app_name` is shown by the server, `desktop_entry` lets it match the program's desktop
  // entry, `icon` is the program's icon. Main thread only.
  static std::shared_ptr<NotificationCenter> default_center();
  static void configure(std::string app_name, std::string desktop_entry,
                        std::optional<shell::Image> icon);

  // Replaces the activation handler (the delegate).
  void set_activation_handler(ActivationHandler handler);
  void deliver(const std::string& title, const std::string& body, const std::string& identifier);
  // Every notification delivered under `identifier`, also those whose delivery the server has not
  // confirmed yet (they are closed as soon as their id arrives).
  void remove_delivered(const std::string& identifier);

  explicit NotificationCenter(std::shared_ptr<NotificationCenterImpl> impl);
  ~NotificationCenter();

 private:
  std::shared_ptr<NotificationCenterImpl> impl_;
};

}  // namespace desktop
