// What the display server offers the program's windows. No GTK type appears here.
#pragma once

#include <span>

namespace shell::display {

// Whether the windows are on a Wayland compositor (GDK's Wayland backend). A window there has no
// position that a program can read or set, and the compositor takes its icon from the desktop
// entry rather than from the window. Main thread only, once the toolkit has started.
bool is_wayland();

// Has the toolkit ask the X server now for the numbers of these atom names, which it keeps, so that
// no later use of them waits for the server. Nothing on other display servers.
void learn_x11_atoms(std::span<const char* const> names);

}  // namespace shell::display
