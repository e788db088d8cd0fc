/*
 * Splits the process's NUL-separated command line into strings, and keeps a one-time copy of two
 * launch variables from the environment.
 */
#include "shell/process.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace shell::process {

std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string data;
  // The kernel bounds the command line; the limit only guards against a surprise.
  constexpr std::size_t kLimit = 4u << 20;
  char buffer[4096];
  while (in && data.size() < kLimit) {
    in.read(buffer, sizeof buffer);
    data.append(buffer, std::size_t(in.gcount()));
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so "app\0\0x\0" gives "app", "" and "x": empty arguments are kept
  // and the final NUL adds none.
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    args.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

const LaunchIds& launch_ids() {
  // Initialised once, so later calls return these copies even after the variables have left the
  // environment.
  static const LaunchIds ids = [] {
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
    return LaunchIds{startup_id ? startup_id : "", token ? token : ""};
  }();
  return ids;
}

}  // namespace shell::process
