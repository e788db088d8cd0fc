// Process entry. A write to a closed pipe must fail with an error instead of ending the process,
// so the broken-pipe signal is ignored for the whole life of the process before anything runs.
#include <csignal>

#include "app/run.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  app::run_app();
}
