#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace shell::main_thread {
namespace {

std::atomic<std::thread::id> main_id{};

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_current() noexcept { main_id.store(std::this_thread::get_id()); }

bool is_current() noexcept { return main_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, job, free_job);
}

}  // namespace shell::main_thread
