#include "shell/main_thread.hpp"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace shell::main_thread {
namespace {

std::atomic<std::thread::id> main_id{};

// The boundary between GLib and the posted work: nothing thrown by the work goes further.
gboolean run_job(gpointer data) noexcept {
  guarded("work on the main thread", *static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}

// The job's captures (and with them any waiter's answer) are released here, also when the loop
// drops the job without running it.
void free_job(gpointer data) noexcept {
  guarded("releasing work of the main thread",
          [data] { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void mark_current() noexcept { main_id.store(std::this_thread::get_id()); }

bool is_current() noexcept { return main_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, job, free_job);
}

void post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  auto ms =
      delay.count() < 0 ? 0u : static_cast<guint>(std::min<long long>(delay.count(), G_MAXUINT));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_job, job, free_job);
}

}  // namespace shell::main_thread
