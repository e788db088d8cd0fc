// Running the default main context in a unit test, as the main loop would.
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

// Runs the default main context until `done` or a deadline, then drains what is left, so that no
// source of the test outlives it.
template <typename Pred>
void run_main_loop_until(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}
