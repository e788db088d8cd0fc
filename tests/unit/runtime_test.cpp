#include "shell/core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects values from tasks and lets the test wait for a count. Tasks hold it by shared
// ownership and it notifies under its lock, so a test that returns (or gives up waiting) while a
// task is still running or queued leaves nothing behind that the task could write into.
struct Collector {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> values;

  static std::shared_ptr<Collector> make() { return std::make_shared<Collector>(); }

  void add(int v) {
    std::lock_guard lock(mutex);
    values.push_back(v);
    changed.notify_all();
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return values.size() >= n; });
  }
  std::vector<int> snapshot() {
    std::lock_guard lock(mutex);
    return values;
  }
};

}  // namespace

TEST(Runtime, DelayedTasksRunInDueOrderAndNotEarly) {
  auto c = Collector::make();
  auto start = std::chrono::steady_clock::now();
  shell::runtime::spawn_after(300ms, [c] { c->add(3); });
  shell::runtime::spawn_after(100ms, [c] { c->add(1); });
  shell::runtime::spawn_after(200ms, [c] { c->add(2); });
  ASSERT_TRUE(c->wait_for(3));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(c->snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST(Runtime, ASleepingTaskHoldsNoWorker) {
  // Many long delays must not stop an immediate task from running at once.
  auto c = Collector::make();
  for (int i = 0; i < 32; ++i) shell::runtime::spawn_after(10s, [] {});
  shell::runtime::spawn([c] { c->add(1); });
  EXPECT_TRUE(c->wait_for(1, 1000ms));
}

TEST(Runtime, AFailingTaskDoesNotStopTheWorkers) {
  auto c = Collector::make();
  for (int i = 0; i < 16; ++i) shell::runtime::spawn([] { throw std::runtime_error("boom"); });
  for (int i = 0; i < 16; ++i) shell::runtime::spawn([c, i] { c->add(i); });
  EXPECT_TRUE(c->wait_for(16));
}

TEST(Runtime, BlockingWorkRunsBesideTheWorkers) {
  // Blocking tasks that wait on each other would deadlock a pool of one; they run on threads
  // of the runtime, which reports itself as such.
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto c = Collector::make();
  for (int i = 0; i < 2; ++i) {
    shell::runtime::spawn_blocking([arrived, c] {
      ++*arrived;
      auto until = std::chrono::steady_clock::now() + 2s;
      while (*arrived < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      c->add(shell::runtime::on_runtime_thread() ? arrived->load() : -1);
    });
  }
  ASSERT_TRUE(c->wait_for(2));
  EXPECT_EQ(c->snapshot(), (std::vector<int>{2, 2}));
  EXPECT_FALSE(shell::runtime::on_runtime_thread());
}
