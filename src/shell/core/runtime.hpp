// The async runtime: a small pool of worker threads for tasks, a timer that starts tasks after a
// delay without holding a worker while it waits, a separate pool for blocking file work so that
// slow disks never starve the tasks, and threads of their own for work that waits on the network,
// so that a slow peer holds only its own thread. Tasks are detached: nobody waits for them unless
// they arrange it themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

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

// Runs tasks on threads of their own, at most `limit` at once (work that waits on a peer, where a
// flood of calls must not become a flood of threads, sockets and files). The others wait in the
// order they came, at most `waiting_limit` of them, and hold no thread: a thread that ends its
// task takes the next waiting one. The queue may be copied; the copies share it.
class ThreadQueue {
 public:
  ThreadQueue(std::size_t limit, std::size_t waiting_limit);

  // Starts `task` or queues it. Fails, without running it, when the queue is closed, when
  // `waiting_limit` tasks already wait, or when no thread can be started for it.
  Status push(Task task);
  // Drops the waiting tasks (they are destroyed, never run) and refuses new ones; running tasks
  // go on.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace shell::runtime
