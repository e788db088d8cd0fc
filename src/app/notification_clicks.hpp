// What the user does with a native notification: a click brings the raising window forward and
// reports the click to its page, and a notification the user dismissed is reported closed to its
// page. On this platform the native centre is the desktop's notification server, whose "default"
// action is the click and whose NotificationClosed signal the dismissal.
#pragma once

#include <memory>
#include <string>

#include "desktop/notification_center.hpp"
#include "shell/app.hpp"

namespace app::notification_clicks {

// Makes `center` report clicks and dismissals to the application's windows. Main thread; again
// whenever a server has become available.
void attach(const shell::AppHandle& app,
            const std::shared_ptr<desktop::NotificationCenter>& center);

// What a click on the notification of `identifier` does (the centre has removed the notification
// already). Main thread.
void on_click(const shell::AppHandle& app, const std::string& identifier);
// What the dismissal of the notification of `identifier` does: the server closed it without the
// page's asking. Main thread.
void on_dismiss(const shell::AppHandle& app, const std::string& identifier);

}  // namespace app::notification_clicks
