// The desktop's appearance: whether the user prefers dark or light, followed while the program
// runs. The settings portal's colour scheme (org.freedesktop.appearance color-scheme, as GNOME and
// KDE set it) decides where the portal answers with a preference; otherwise the toolkit's own
// setting does (a dark variant asked for in its settings, or a dark theme). The portal is asked
// without waiting for it, so that a portal that starts late, or never, does not hold the program
// back. Internal to the shell; main thread only.
#pragma once

#include <memory>

namespace shell {

struct AppImpl;

namespace appearance {

// Starts following the desktop's preference: sets `system_prefer_dark` of the application and
// applies the theme each time the preference changes. Once, after the toolkit is initialised.
void follow(const std::shared_ptr<AppImpl>& app);

}  // namespace appearance
}  // namespace shell
