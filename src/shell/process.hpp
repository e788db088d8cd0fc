// The running program as the system started it: its executable and arguments, for a restart and
// for a second launch that hands its command line to the first.
#pragma once

#include <string>
#include <vector>

namespace shell::process {

// The arguments of this process, the program name first (from /proc/self/cmdline).
std::vector<std::string> arguments();

// What the launcher gave this process to end its launch feedback with: the startup notification
// id (DESKTOP_STARTUP_ID, X11) and the activation token (XDG_ACTIVATION_TOKEN, Wayland), empty
// when not set. Read from the environment at the first call, which must come before the toolkit
// starts (it takes the startup id out of the environment).
struct LaunchIds {
  std::string startup_id;
  std::string activation_token;
};
const LaunchIds& launch_ids();

}  // namespace shell::process
