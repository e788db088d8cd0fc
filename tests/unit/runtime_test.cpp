#include "shell/core/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// Where queued tasks wait until the test opens it; it counts how many are inside at once. Tasks
// hold it by shared ownership and it notifies under its lock.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;
  int peak = 0;
  std::size_t entered = 0;

  bool wait_entered(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5000ms, [&] { return entered >= n; });
  }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// A task that waits at the gate, then adds `i` to the collector.
shell::runtime::Task gated(const std::shared_ptr<Gate>& gate, int i,
                           const std::shared_ptr<Collector>& c) {
  return [gate, i, c] {
    {
      std::unique_lock lock(gate->mutex);
      ++gate->entered;
      gate->peak = std::max(gate->peak, ++gate->inside);
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
      --gate->inside;
    }
    c->add(i);
  };
}

}  // namespace

TEST(Runtime, AThreadQueueRunsAtMostItsLimitAndTheOthersInOrder) {
  auto gate = std::make_shared<Gate>();
  auto c = Collector::make();
  shell::runtime::ThreadQueue queue(2, 4);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.push(gated(gate, i, c)).ok()) << i;
  // Two run and four wait: the next one is refused.
  auto refused = queue.push(gated(gate, 6, c));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "too many tasks are waiting (4)");
  ASSERT_TRUE(gate->wait_entered(2));
  gate->let_go();
  ASSERT_TRUE(c->wait_for(6));
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->peak, 2);
  }

  // With one at a time, the waiting ones run in the order they came.
  auto one_gate = std::make_shared<Gate>();
  auto order = Collector::make();
  shell::runtime::ThreadQueue one(1, 8);
  ASSERT_TRUE(one.push(gated(one_gate, 0, order)).ok());
  ASSERT_TRUE(one_gate->wait_entered(1));
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(one.push([order, i] { order->add(i); }).ok());
  one_gate->let_go();
  ASSERT_TRUE(order->wait_for(4));
  EXPECT_EQ(order->snapshot(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Runtime, AClosedThreadQueueDropsTheWaitingAndRefusesMore) {
  auto gate = std::make_shared<Gate>();
  auto c = Collector::make();
  shell::runtime::ThreadQueue queue(1, 8);
  ASSERT_TRUE(queue.push(gated(gate, 0, c)).ok());
  ASSERT_TRUE(gate->wait_entered(1));
  auto token = std::make_shared<int>(0);
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(queue.push([token, c, i] { c->add(i); }).ok());
  queue.close();
  EXPECT_EQ(token.use_count(), 1);  // the waiting tasks are gone, never to run
  auto refused = queue.push([c] { c->add(9); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the program is quitting");
  // The running one goes on to its end.
  gate->let_go();
  ASSERT_TRUE(c->wait_for(1));
  EXPECT_EQ(c->snapshot(), (std::vector<int>{0}));
}
