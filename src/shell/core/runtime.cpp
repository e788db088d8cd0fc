#include "shell/core/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/core/guard.hpp"

namespace shell::runtime {
namespace {

thread_local bool tls_on_runtime = false;

// A task's exception must not take its thread (and the process) down with it.
void run_guarded(Task& task) noexcept { guarded("A background task", task); }

void* run_own_thread(void* data) noexcept {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  tls_on_runtime = true;
  run_guarded(*task);
  return nullptr;
}

// A fixed set of threads taking tasks from one queue. The pools live for the whole process:
// they are never joined, because tasks may still be sleeping on the timer when the process exits.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }

  void push(Task task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    tls_on_runtime = true;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      run_guarded(task);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
};

class Timer {
 public:
  explicit Timer(Pool& target) : target_(target) {
    std::thread([this] { loop(); }).detach();
  }

  void push(std::chrono::steady_clock::time_point due, Task task) {
    {
      std::lock_guard lock(mutex_);
      entries_.push(Entry{due, sequence_++, std::move(task)});
    }
    changed_.notify_one();
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    unsigned long long sequence;  // keeps tasks due at the same time in the order posted
    Task task;
    bool operator>(const Entry& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto due = entries_.top().due;
      if (std::chrono::steady_clock::now() < due) {
        changed_.wait_until(lock, due);
        continue;
      }
      Task task = std::move(const_cast<Entry&>(entries_.top()).task);
      entries_.pop();
      lock.unlock();
      target_.push(std::move(task));
      lock.lock();
    }
  }

  Pool& target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
  unsigned long long sequence_ = 0;
};

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 4 ? 4 : (n > 8 ? 8 : n);
}

Pool& workers() {
  static auto* pool = new Pool(worker_count());
  return *pool;
}

Pool& blocking() {
  static auto* pool = new Pool(4);
  return *pool;
}

Timer& timer() {
  static auto* t = new Timer(workers());
  return *t;
}

}  // namespace

void spawn(Task task) { workers().push(std::move(task)); }

void spawn_after(Duration delay, Task task) {
  timer().push(std::chrono::steady_clock::now() + delay, std::move(task));
}

void spawn_blocking(Task task) { blocking().push(std::move(task)); }

Status spawn_thread(Task task) {
  auto owned = std::make_unique<Task>(std::move(task));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The system's default stack: a transfer may ask the desktop's proxy resolver, which can
  // evaluate a proxy script on the calling thread. Only the pages a thread touches cost memory.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, run_own_thread, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return Error(ErrorKind::Other, std::generic_category().message(error));
  owned.release();  // the thread owns it now
  return {};
}

bool on_runtime_thread() noexcept { return tls_on_runtime; }

struct ThreadQueue::State {
  std::size_t limit;
  std::size_t waiting_limit;
  std::mutex mutex;
  std::deque<Task> waiting;
  std::size_t running = 0;
  bool closed = false;

  // The body of each thread: its first task, then waiting ones until none is left.
  static void drain(const std::shared_ptr<State>& state, Task task) {
    for (;;) {
      run_guarded(task);
      task = nullptr;  // destroyed outside the lock
      std::lock_guard lock(state->mutex);
      if (state->waiting.empty()) {
        --state->running;
        return;
      }
      task = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
  }
};

ThreadQueue::ThreadQueue(std::size_t limit, std::size_t waiting_limit)
    : state_(std::make_shared<State>()) {
  state_->limit = limit == 0 ? 1 : limit;
  state_->waiting_limit = waiting_limit;
}

Status ThreadQueue::push(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return Error(ErrorKind::Other, "the program is quitting");
    if (state_->running >= state_->limit) {
      if (state_->waiting.size() >= state_->waiting_limit)
        return Error(ErrorKind::Other,
                     "too many tasks are waiting (" + std::to_string(state_->waiting.size()) + ")");
      state_->waiting.push_back(std::move(task));
      return {};
    }
    ++state_->running;
  }
  auto started = spawn_thread(
      [state = state_, task = std::move(task)]() mutable { State::drain(state, std::move(task)); });
  if (!started) {
    std::lock_guard lock(state_->mutex);
    --state_->running;
  }
  return started;
}

void ThreadQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->waiting);
  }
}

}  // namespace shell::runtime
