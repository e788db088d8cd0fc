// The running program as the system started it: its executable and arguments, for a restart and
// for a second launch that hands its command line to the first.
#pragma once

#include <string>
#include <vector>

namespace shell::process {

// The arguments of this process, the program name first (from /proc/self/cmdline).
std::vector<std::string> arguments();

}  // namespace shell::process
