// The async runtime: a small pool of worker threads for tasks, a timer that starts tasks after a
// delay without holding a worker while it waits, and a separate pool for blocking file work so
// that slow disks never starve the tasks. Tasks are detached: nobody waits for them unless they
// arrange it themselves.
#pragma once

#include <chrono>
#include <functional>

namespace shell::runtime {

using Task = std::function<void()>;
using Duration = std::chrono::steady_clock::duration;

// Runs `task` on a worker thread.
void spawn(Task task);
// Runs `task` on a worker thread once `delay` has passed.
void spawn_after(Duration delay, Task task);
// Runs `task` on the blocking pool (file opening, removal and other work that may block).
void spawn_blocking(Task task);
// True on a thread of the runtime (worker or blocking pool).
bool on_runtime_thread() noexcept;

}  // namespace shell::runtime
