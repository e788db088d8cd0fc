// The async runtime: a small pool of worker threads for tasks, a timer that starts tasks after a
// delay without holding a worker while it waits, a separate pool for blocking file work so that
// slow disks never starve the tasks, and threads of their own for work that waits on the network,
// so that a slow peer holds only its own thread. Tasks are detached: nobody waits for them unless
// they arrange it themselves.
#pragma once

#include <chrono>
#include <functional>

#include "shell/core/result.hpp"

namespace shell::runtime {

using Task = std::function<void()>;
using Duration = std::chrono::steady_clock::duration;

// Runs `task` on a worker thread.
void spawn(Task task);
// Runs `task` on a worker thread once `delay` has passed.
void spawn_after(Duration delay, Task task);
// Runs `task` on the blocking pool (file opening, removal and other work that may block).
void spawn_blocking(Task task);
// Runs `task` on a new thread of its own (network transfers and other work that may wait on a
// peer for as long as the peer likes). Fails when the system has no thread to give.
Status spawn_thread(Task task);
// True on a thread of the runtime (worker or blocking pool).
bool on_runtime_thread() noexcept;

}  // namespace shell::runtime
