// What the display server offers the program's windows. No GTK type appears here.
#pragma once

namespace shell::display {

// Whether the windows are on a Wayland compositor (GDK's Wayland backend). A window there has no
// position that a program can read or set, and the compositor takes its icon from the desktop
// entry rather than from the window. Main thread only, once the toolkit has started.
bool is_wayland();

}  // namespace shell::display
