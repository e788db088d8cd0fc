// Whether a process without a network of its own (a sandboxed web process) can reach the X
// display the program uses: only through the display's socket file in /tmp/.X11-unix.
#pragma once

#include <optional>
#include <string>

namespace shell {

// Why the program's X display cannot be reached through its socket file, or nothing when it can
// (or when the program does not run on X11). Main thread only, after GTK is initialised.
std::optional<std::string> x11_unreachable_in_sandbox();

}  // namespace shell
