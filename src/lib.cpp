/*
 * Startup passes through two plain forwards and ends the process with status 1.
 */
#include "lib.hpp"

#include <cstdio>
#include <cstdlib>

namespace vekk {

void app_main() { run(); }

void run() { run_app(); }

void run_app() {
  std::fputs("[Vekk] not assembled yet\n", stderr);
  std::exit(1);
}

}  // namespace vekk
